#include "support/LaunchRecorder.h"
#include "support/TestSupport.h"

#include "core/WorkPool.h"
#include "gfx/InterfaceStyle.h"
#include "gfx/Parallel.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QTemporaryDir *root = nullptr;
}

namespace vistrel::test {

QString testRoot()
{
    return root->path();
}

LaunchRecorder &launches()
{
    static LaunchRecorder recorder;
    return recorder;
}

QString sourcePath(const QString &relative)
{
    return QStringLiteral(VISTREL_SOURCE_DIR "/") + relative;
}

} // namespace vistrel::test

int main(int argc, char **argv)
{
    // Keep every file the program writes (preferences, logs, saved images) in a private
    // folder, so tests never touch the user's own and never see each other's.
    static QTemporaryDir dir;
    root = &dir;
    const QByteArray base = dir.path().toUtf8();
    for (const char *sub : {"config", "state", "cache", "Desktop"})
        QDir().mkpath(dir.path() + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", base);
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_STATE_HOME", base + "/state");
    qputenv("XDG_CACHE_HOME", base + "/cache");

    // No test starts a program of the machine it runs on (a browser for a folder, a file
    // manager, an image viewer): what would have been started is noted instead.
    vistrel::DesktopLauncher::setShared(&vistrel::test::launches());

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    QApplication::setOrganizationName(QStringLiteral("Vistrel"));
    // The widgets under test look and measure as the program's do.
    vistrel::InterfaceStyle::install();
    // Parallel painting shares its work out on the program's own pool, as in the program.
    vistrel::gfx::setParallelRunner(
        {vistrel::workPool()->maxThreadCount(), &vistrel::forEachOnPool});
    return RUN_ALL_TESTS();
}

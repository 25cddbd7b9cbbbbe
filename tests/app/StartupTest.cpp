#include "core/PerfMonitor.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace Qt::StringLiterals;

namespace {

QString firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const qsizetype end = text.indexOf('\n');
    return end < 0 ? QString() : QString::fromUtf8(text.left(end));
}

} // namespace

// The program as a user starts it: resident without a window, logging its start, ending
// cleanly on SIGTERM.
TEST(Startup, StaysResidentAfterTheStartLineAndEndsCleanlyOnSigterm)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_STATE_HOME"_s, home.filePath(u"state"_s));
    env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProgram(qEnvironmentVariable("VISTREL_BINARY"));
    app.start();
    ASSERT_TRUE(app.waitForStarted()) << app.errorString().toStdString();

    const QString log = home.filePath(u"state/Vistrel/Logs/perf.log"_s);
    EXPECT_TRUE(test::waitUntil([&] { return !firstLine(log).isEmpty(); }, 30000))
        << app.readAllStandardError().toStdString();
    const QString line = firstLine(log);
    const auto match =
        QRegularExpression(u"^\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[空闲\\] 启动 (.*)$"_s)
            .match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    // The program sees the same displays as this test on the same X server.
    const QString displays = PerfMonitor::displaysDescription();
    EXPECT_FALSE(displays.isEmpty());
    EXPECT_EQ(match.captured(1).toStdString(),
              (QStringLiteral(VISTREL_VERSION) + u' ' + displays).toStdString());

    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate(); // SIGTERM
    EXPECT_TRUE(test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
}

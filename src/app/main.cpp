#include "app/AppDelegate.h"
#include "app/InstanceChannel.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "gfx/InterfaceStyle.h"
#include "gfx/Parallel.h"
#include "platform/UnixSignals.h"

#include <QApplication>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
// How long the end of the program waits for work still running on its work pool.
constexpr int quitWaitMs = 3000;
} // namespace

#include <malloc.h>

int main(int argc, char *argv[])
{
    // Screens of 16 MB and more come and go with every capture. Buffers of that size are
    // mapped on their own and go back to the system when freed; with glibc's sliding
    // threshold they would soon come from the heap, which keeps what it once held, and the
    // resident size would climb with every capture.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);

    // A file-size limit ends the process with SIGXFSZ by default, in the middle of a write and
    // without a word; ignored, the write fails with EFBIG and its writer reports the failure.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    vistrel::InterfaceStyle::install();
    // Parallel painting shares its parts out on our own pool, never on Qt's global one.
    vistrel::gfx::setParallelRunner(
        {vistrel::workPool()->maxThreadCount(), &vistrel::forEachOnPool});
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    QApplication::setOrganizationName(QStringLiteral("Vistrel"));
    QApplication::setApplicationVersion(QStringLiteral(VISTREL_VERSION));
    // A tray-resident program: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One Vistrel per user, display and preferences: a second start asks the running one to
    // show its settings window and ends.
    vistrel::InstanceChannel channel;
    if (!channel.claim()) {
        channel.send("settings", [](std::optional<QByteArray> answer) {
            if (!answer)
                std::fputs("Vistrel is already running but does not answer.\n", stderr);
            QCoreApplication::exit(answer ? 0 : 1);
        });
        return QApplication::exec();
    }

    vistrel::AppDelegate delegate;
    channel.setHandler([&delegate](const QString &request) { return delegate.answer(request); });

    // SIGTERM and SIGINT end the program through the event loop, as quitting from the menu
    // does, so it exits cleanly.
    vistrel::UnixSignals signals;
    QObject::connect(&signals, &vistrel::UnixSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.quit(); });

    delegate.start();
    const int code = QApplication::exec();

    vistrel::PrefStore::shared().flush();
    // A worker stuck in a read (a file on a hung network mount, a device) must not keep the
    // program from ending: everything worth keeping has been written by now.
    if (!vistrel::workPool()->waitForDone(quitWaitMs)) {
        vistrel::PerfMonitor::log(QStringLiteral("退出时仍有后台任务未结束，直接退出"));
        vistrel::PerfMonitor::flush();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    vistrel::PerfMonitor::flush();
    return code;
}

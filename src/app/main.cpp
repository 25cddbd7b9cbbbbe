#include "annotate/Fonts.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "platform/UnixSignals.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    QApplication::setOrganizationName(QStringLiteral("Vistrel"));
    QApplication::setApplicationVersion(QStringLiteral(VISTREL_VERSION));
    // A tray-resident program: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGTERM and SIGINT end the program through the event loop, so it exits cleanly.
    vistrel::UnixSignals signals;
    QObject::connect(&signals, &vistrel::UnixSignals::terminationRequested, &app,
                     [] { QApplication::quit(); });

    // The log first, so that everything after it can already be traced.
    vistrel::PerfMonitor::start();
    vistrel::Fonts::registerBundled();
    vistrel::PrefStore::shared();
    vistrel::Prefs::loadSecrets();

    const int code = QApplication::exec();

    vistrel::PrefStore::shared().flush();
    vistrel::PerfMonitor::flush();
    return code;
}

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

    vistrel::UnixSignals signals;
    QObject::connect(&signals, &vistrel::UnixSignals::terminationRequested, &app,
                     [] { QApplication::quit(); });

    return QApplication::exec();
}

#include "platform/WindowActivation.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

namespace vistrel {

namespace {

// Makes the X server's current time the time of this program's latest user action, which is
// what Qt sends along with its activation request.
void refreshUserTime(QScreen *screen)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native || !screen || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto timestamp = static_cast<quint32>(
        reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
    if (timestamp == 0)
        return;
    using SetTime = void (*)(QScreen *, quint32);
    for (const char *name : {"setapptime", "setappusertime"}) {
        // Through void (*)(): the resource is declared with a generic type, but is this one.
        auto generic = reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen(name));
        if (auto set = reinterpret_cast<SetTime>(generic))
            set(screen, timestamp);
    }
}

} // namespace

void activateWindow(QWidget *window)
{
    window->show();
    window->raise();
    refreshUserTime(window->screen());
    window->activateWindow();
}

} // namespace vistrel

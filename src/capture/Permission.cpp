/*
 * Decides whether the screen can be captured and puts up a non-blocking alert when it cannot.
 * ensureScreenCapture() gathers the facts about the session and hands them to captureSupported(),
 * which depends on its arguments alone. A static guarded pointer remembers the open alert between
 * calls.
 */
#include "capture/Permission.h"

#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "platform/DesktopSession.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

namespace vistrel {

bool Permission::captureSupported(bool x11Reachable, const QString &qtPlatform,
                                  const QByteArray &sessionType)
{
    if (!x11Reachable)
        return false;
    // A prefix test, so that variants such as "wayland-egl" are refused too.
    if (qtPlatform.startsWith(QLatin1String("wayland")))
        return false;
    // An unset variable arrives as an empty array and passes; " Wayland" is trimmed and lowered
    // first, and is refused.
    return sessionType.trimmed().toLower() != "wayland";
}

bool Permission::ensureScreenCapture()
{
    if (captureSupported(DesktopSession::hasX11(), QGuiApplication::platformName(),
                         qgetenv("XDG_SESSION_TYPE")))
        return true;

    PerfMonitor::log(QStringLiteral("无法截图：不是 X11 会话"));
    // One alert at a time: a second capture attempt brings the open one forward.
    static QPointer<QMessageBox> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return false;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, L(QStringLiteral("需要 X11 会话")),
                                L(QStringLiteral("需要 X11 会话")));
    box->setInformativeText(
        L(QStringLiteral("Vistrel（维斯特）需要 X11 会话才能截图，Wayland 会话里无法截取屏幕。\n"
                         "请在登录界面选择 X11（Xorg）会话，重新登录后再截图。")));
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(menuTitle(L(QStringLiteral("好"))));
    // Closing the box deletes it, which clears the guarded pointer, so the next refusal builds a
    // new alert.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    open = box;
    box->open();
    return false;
}

bool Permission::xtestAvailable()
{
    return DesktopSession::hasSyntheticInput();
}

} // namespace vistrel

#pragma once

#include <QByteArray>
#include <QString>

namespace vistrel {

// What capturing and synthetic scrolling need of the session. On X11 nothing has to be
// granted: the X server lets every client read the screen and, with XTEST, send input. A
// Wayland session without X11 cannot be captured this way, and we say so.
class Permission {
public:
    // True when the screen can be captured. Otherwise shows (without blocking, one at a
    // time) the alert that capture needs an X11 session and returns false. Main thread.
    static bool ensureScreenCapture();

    // Whether the X server takes synthetic input through its XTEST extension (the scrolling
    // capture's wheel clicks). Nothing to ask for on X11: it is either there or not.
    static bool xtestAvailable();

    // The decision itself: capture works on an X server we can reach, inside a session
    // that is not a Wayland one (there the X server only shows X programs' windows).
    static bool captureSupported(bool x11Reachable, const QString &qtPlatform,
                                 const QByteArray &sessionType);
};

} // namespace vistrel

#pragma once

#include <QString>

namespace vistrel {

// Facts about the desktop session that features ask of the window system.
class DesktopSession {
public:
    // Whether an X server is reachable (capture, window list and global keys need one).
    static bool hasX11();

    // Whether synthetic input can be sent (the XTEST extension is present).
    static bool hasSyntheticInput();

    // Whether a compositing manager runs, so translucent windows really are translucent.
    static bool compositing();

    // Sends what Qt has queued for the window system (hides, moves) to the server now.
    static void flushToolkit();

    // A 32-bit identifier of the display of that name, stable for as long as the display
    // stays connected: the RandR output behind the monitor, or, for a monitor without an
    // output (a virtual one), a hash of its name with the top bit set (X resource ids
    // never use the top three bits, so the two cannot meet).
    static quint32 displayId(const QString &screenName);

    // The name-derived identifier on its own (also used when there is no X server).
    static quint32 nameId(const QString &screenName);
};

} // namespace vistrel

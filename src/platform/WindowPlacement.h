#pragma once

class QRect;
class QWindow;

namespace vistrel {

// Requests to the window manager about where windows of ours appear.
class WindowPlacement {
public:
    // Shows the window on every virtual desktop (sticky). Call it from the window's show
    // event, before it is mapped, so the manager takes the window on with the request (the
    // manager drops it again whenever the window is hidden); on a window already on screen
    // it asks the manager directly. Does nothing without an X11 window system.
    static void showOnAllDesktops(QWindow *window);

    // Lets the window take pointer input only inside `area` (in the window's own
    // coordinates, device-independent pixels): clicks elsewhere reach the windows beneath,
    // while everything still shows. The window must exist (winId). Does nothing without an
    // X11 window system.
    static void setInputArea(QWindow *window, const QRect &area);
};

} // namespace vistrel

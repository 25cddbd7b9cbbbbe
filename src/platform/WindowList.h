#pragma once

#include <QList>
#include <QRect>

namespace vistrel {

// What a window is for, as far as choosing a capture target goes.
enum class WindowRole {
    Normal,  // documents, dialogs, utility and tool windows, splash screens
    Desktop, // the desktop background
    Dock,    // panels and task bars
    Menu,    // menus of every kind, combo-box lists
    Tooltip,
    Notification,
    DragIcon,
};

// One top-level window of the desktop as the window system describes it.
struct PlatformWindow {
    quint32 id = 0;
    qint64 pid = -1; // -1 when the window does not say
    QRect frame;     // desktop pixels, decorations included
    WindowRole role = WindowRole::Normal;
    bool overrideRedirect = false; // placed by its client, outside the window manager
    bool viewable = true;          // mapped, and every ancestor too
    double opacity = 1.0;
};

// Lists the top-level windows of the desktop.
class WindowList {
public:
    virtual ~WindowList() = default;

    // Every top-level window, front to back. Empty when the window system gives no list.
    virtual QList<PlatformWindow> windowsFrontToBack() = 0;

    // True when none of the windows (and none of their frames) is viewable any more: used
    // to learn that windows we hid have really left the screen.
    virtual bool allHidden(const QList<quint32> &ids) = 0;

    // The window list of the running desktop session; null when there is none.
    static WindowList *shared();
};

} // namespace vistrel

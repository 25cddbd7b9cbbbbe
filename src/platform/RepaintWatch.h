#pragma once

#include "platform/WindowStack.h"

#include <QList>
#include <QRect>
#include <QRegion>

#include <memory>

namespace vistrel {

// Follows, on the X server, windows of ours that are about to leave the screen so that a
// grab can see what lies beneath them. Once a window is unmapped, the pixels it covered
// still show it until the window beneath has drawn them again (few windows have a
// background the server paints for them, and a busy program answers its exposures late):
// the watch counts an area as uncovered only once every pixel of it was drawn after the
// window had gone. Only what could show our pixels is waited for: a part of the window
// that another window stacked above it covered (a panel, a notification, an on-screen
// display, managed or not) never showed it, and what lies beneath draws nothing there that
// the screen would show. The server reports all of it in one stream, in the order in which
// it did it (a connection of the watch's own, the DAMAGE extension on the root window, the
// notices of the root's children), so the stack is known as it stood when each window went.
// Main thread.
class RepaintWatch {
public:
    struct Window {
        quint32 id = 0; // the window's X id (a window manager's frame around it is followed)
        // What it covers, desktop pixels; empty: the whole of its outermost frame.
        QRegion shape;
    };

    // Starts watching; call it before the windows are hidden. `area` (desktop pixels) is
    // what the grab will take: only what the windows cover of it counts. Null when there
    // is no X server or it lacks the extension.
    static std::unique_ptr<RepaintWatch> start(const QList<Window> &windows, const QRect &area);
    ~RepaintWatch();
    RepaintWatch(const RepaintWatch &) = delete;
    RepaintWatch &operator=(const RepaintWatch &) = delete;

    // Reads what the server has reported so far: true once every window has left the
    // screen and every pixel of the area that they covered has been drawn since.
    bool uncovered();
    // After a grab of the area: waits until the server has answered everything before
    // (the grab included), and tells whether the area stayed uncovered throughout: no
    // window came back meanwhile.
    bool stayedUncovered();
    // What of the area still shows a window of ours, desktop pixels.
    QRegion pending() const { return pending_; }

private:
    struct Tracked {
        quint32 top = 0; // the child of the root that holds the window
        QRegion shape;   // what it covers of the area, what stands above it included
        bool gone = false;
    };
    RepaintWatch() = default;
    void read();
    // Takes one event the server sent (an xcb event; its type stays out of this header).
    void take(const void *raw);
    // Asks the server what the windows are (some show nothing), where they stand and what
    // they cover (some are shaped).
    void learn(const QList<quint32> &ids);

    struct Connection;
    std::unique_ptr<Connection> connection_;
    QRect area_;
    QList<Tracked> tracked_;
    // The root's children, followed from before the windows are hidden.
    WindowStack stack_;
    QRegion pending_;
    bool cameBack_ = false;
};

} // namespace vistrel

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>

namespace vistrel {

// Invisible windows that catch the pointer over rectangles of the desktop: while a window of
// ours leaves the screen for a moment (a grab of what lies beneath it), a click or a wheel
// turn meant for it is caught there instead of reaching the program beneath. They show
// nothing, so a grab never sees them. Main thread.
class InputShield {
public:
    // A press or release of a mouse button (1 left, 2 middle, 3 right) that fell on the
    // shield, at its point of the desktop (pixels). Wheel turns are dropped.
    struct Button {
        QPoint pixel;
        int button = 0;
        bool pressed = false;
        bool operator==(const Button &) const = default;
    };
    struct Callbacks {
        // The pointer came over the shield (moved there, or the shield appeared under it):
        // a click for the window it stands for may follow.
        std::function<void()> entered;
        // Once the shield has left the desktop (after its windows' destruction went through
        // the server, so that a window shown again before it stands there by then): the
        // buttons it caught, in their order; not called when it caught none.
        std::function<void(const QList<Button> &)> caught;
    };

    // Covers the rectangles (desktop pixels) until destroyed; null when there is nothing to
    // cover or no X server. The callbacks run on the main thread from the event loop, never
    // inside cover() or the destructor, and also after the shield object is gone.
    static std::unique_ptr<InputShield> cover(const QList<QRect> &pixels, Callbacks callbacks = {});
    ~InputShield();
    InputShield(const InputShield &) = delete;
    InputShield &operator=(const InputShield &) = delete;

private:
    InputShield() = default;
    QList<quint32> windows_;
};

} // namespace vistrel

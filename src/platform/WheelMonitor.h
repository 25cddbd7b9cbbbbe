#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace vistrel {

// Watches every turn of a scroll wheel on the desktop, whichever program it goes to (the
// user's and synthetic ones alike), without taking anything from that program.
class WheelMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A monitor of the running desktop session; null when the window system offers none.
    static std::unique_ptr<WheelMonitor> create();

    // Makes create() make monitors this way instead of on the window system (tests put a
    // fake in its place); an empty function brings the window system's back.
    using Maker = std::function<std::unique_ptr<WheelMonitor>()>;
    static void setMaker(Maker maker);

    // Reports at once every click that the window system handled before now (it may
    // still be on its way otherwise). Main thread.
    virtual void catchUp() {}

Q_SIGNALS:
    // One wheel click, on the main thread: dy > 0 scrolls down, dy < 0 up; dx likewise
    // right and left.
    void wheel(int dx, int dy);
};

} // namespace vistrel

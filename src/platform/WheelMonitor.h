#pragma once

#include <QObject>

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

Q_SIGNALS:
    // One wheel click, on the main thread: dy > 0 scrolls down, dy < 0 up; dx likewise
    // right and left.
    void wheel(int dx, int dy);
};

} // namespace vistrel

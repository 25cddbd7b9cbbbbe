#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>

namespace vistrel {

// Reports every press of the left and right mouse buttons anywhere on the desktop, also
// those that go to other programs, with the pointer's place in desktop pixels (origin at
// the top left of the root window) and the steady-clock time in microseconds. The callback
// runs on a thread of the watcher's own.
class ClickWatcher {
public:
    struct Click {
        QPoint pixel;
        bool right = false;
        std::int64_t timeUs = 0;
    };
    using Callback = std::function<void(const Click &)>;

    virtual ~ClickWatcher() = default;

    // A watcher that is already running; null when the display server offers no way to see
    // clicks (no X server, no XInput 2).
    static std::unique_ptr<ClickWatcher> start(Callback callback);

    // Makes start() start watchers this way instead of on the display server (tests put a
    // fake in its place); an empty function brings the display server's back.
    using Starter = std::function<std::unique_ptr<ClickWatcher>(Callback callback)>;
    static void setStarter(Starter starter);
};

} // namespace vistrel

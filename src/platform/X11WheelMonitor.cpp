/*
 * Reports wheel clicks anywhere on the desktop as signals. A socket notifier wakes drain() when
 * the raw button connection has data, and report() turns the wheel's button numbers into steps.
 * catchUp() does the same on demand, after a round trip to the server.
 */
#include "platform/WheelMonitor.h"

#include "platform/SharedInstance.h"
#include "platform/X11RawButtons.h"

#include <QSocketNotifier>

namespace vistrel {

namespace {

// Wheel clicks are presses of buttons 4 to 7 among the raw button events, which are never
// consumed by the client that gets them: just what watching the wheel needs.
class X11WheelMonitor final : public WheelMonitor {
public:
    explicit X11WheelMonitor(std::unique_ptr<X11RawButtons> buttons) : buttons_(std::move(buttons))
    {
        notifier_ = new QSocketNotifier(buttons_->fileDescriptor(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &X11WheelMonitor::drain);
    }

    void catchUp() override
    {
        // The round trip can leave events in xcb's queue, where the notifier no longer sees them,
        // hence the explicit drain. A disabled notifier means the connection broke earlier.
        if (notifier_->isEnabled() && buttons_->roundTrip())
            drain();
    }

private:
    void drain()
    {
        if (!buttons_->drain([this](int button) { report(button); }))
            notifier_->setEnabled(false);
    }

    // Maps a press to one step, x then y, with right and down positive: button 4 gives (0, -1).
    // Other buttons are ignored.
    void report(int button)
    {
        switch (button) {
        case 4:
            Q_EMIT wheel(0, -1);
            break;
        case 5:
            Q_EMIT wheel(0, 1);
            break;
        case 6:
            Q_EMIT wheel(-1, 0);
            break;
        case 7:
            Q_EMIT wheel(1, 0);
            break;
        default:
            break;
        }
    }

    std::unique_ptr<X11RawButtons> buttons_;
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace

namespace {
SharedInstance<const WheelMonitor::Maker> maker;
} // namespace

void WheelMonitor::setMaker(Maker replacement)
{
    // An empty function clears the replacement, so create() returns to the X11 monitor.
    maker.set(replacement ? std::make_shared<const Maker>(std::move(replacement)) : nullptr);
}

std::unique_ptr<WheelMonitor> WheelMonitor::create()
{
    // The local shared_ptr keeps the maker alive during the call even if setMaker() replaces it
    // meanwhile.
    if (const std::shared_ptr<const Maker> replaced = maker.get())
        return (*replaced)();
    if (!XConnection::shared())
        return nullptr;
    std::unique_ptr<X11RawButtons> buttons = X11RawButtons::open();
    if (!buttons)
        return nullptr;
    return std::make_unique<X11WheelMonitor>(std::move(buttons));
}

} // namespace vistrel

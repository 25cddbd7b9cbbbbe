#include "platform/ClickWatcher.h"
#include "platform/SharedInstance.h"
#include "platform/SteadyClock.h"
#include "platform/X11RawButtons.h"

#include <atomic>
#include <poll.h>
#include <thread>

namespace vistrel {

namespace {

// Raw button presses (they arrive for every click, whichever client the click goes to) read on
// a thread of the watcher's own; they carry no position, so the pointer is queried when one
// comes.
class X11ClickWatcher : public ClickWatcher {
public:
    X11ClickWatcher(std::unique_ptr<X11RawButtons> buttons, Callback callback)
        : buttons_(std::move(buttons)), callback_(std::move(callback))
    {
        thread_ = std::thread([this] { run(); });
    }

    ~X11ClickWatcher() override
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run()
    {
        pollfd fd{buttons_->fileDescriptor(), POLLIN, 0};
        while (!stop_) {
            if (!buttons_->drain([this](int button) { pressed(button); }))
                return;
            ::poll(&fd, 1, 100);
        }
    }

    void pressed(int button)
    {
        if (button != 1 && button != 3)
            return;
        const std::int64_t time = steadyMicroseconds();
        if (const std::optional<QPoint> pixel = buttons_->pointer())
            callback_({*pixel, button == 3, time});
    }

    std::unique_ptr<X11RawButtons> buttons_;
    Callback callback_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

namespace {
SharedInstance<const ClickWatcher::Starter> starter;
} // namespace

void ClickWatcher::setStarter(Starter replacement)
{
    starter.set(replacement ? std::make_shared<const Starter>(std::move(replacement)) : nullptr);
}

std::unique_ptr<ClickWatcher> ClickWatcher::start(Callback callback)
{
    if (const std::shared_ptr<const Starter> replaced = starter.get())
        return (*replaced)(std::move(callback));
    std::unique_ptr<X11RawButtons> buttons = X11RawButtons::open();
    if (!buttons)
        return nullptr;
    return std::make_unique<X11ClickWatcher>(std::move(buttons), std::move(callback));
}

} // namespace vistrel

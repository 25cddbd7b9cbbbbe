/*
 * Ties hotkey ids to actions and to a grabber that reserves the keys. Registering takes an id,
 * grabs the combination and only then stores the action, so the map holds just the ids that were
 * granted. A press reported by the grabber passes through dispatch() and the event loop to its
 * action.
 */
#include "platform/HotKeyCenter.h"

#include "platform/HotKeyGrabber.h"
#include "platform/PlatformLog.h"

#include <limits>

namespace vistrel {

HotKeyCenter &HotKeyCenter::shared()
{
    // Lives as long as the process: hotkeys stay registered until it ends.
    static HotKeyCenter *center = [] {
        std::unique_ptr<HotKeyGrabber> grabber = createX11HotKeyGrabber();
        if (!grabber)
            platformLog(QStringLiteral("连不上 X 服务器，全局快捷键不可用"));
        return new HotKeyCenter(std::move(grabber));
    }();
    return *center;
}

HotKeyCenter::HotKeyCenter(std::unique_ptr<HotKeyGrabber> grabber, QObject *parent)
    : QObject(parent), grabber_(std::move(grabber))
{
    if (grabber_)
        connect(grabber_.get(), &HotKeyGrabber::pressed, this, &HotKeyCenter::dispatch);
}

HotKeyCenter::~HotKeyCenter() = default;

std::optional<quint32> HotKeyCenter::registerKey(const KeyCombo &combo,
                                                 std::function<void()> action)
{
    // Stops before the counter can wrap to used ids; the last one given out is 4294967294.
    if (nextID_ == std::numeric_limits<quint32>::max())
        return std::nullopt;
    const quint32 id = nextID_++;
    if (!grabber_ || !grabber_->grab(id, combo))
        return std::nullopt;
    handlers_[id] = std::move(action);
    return id;
}

void HotKeyCenter::unregister(quint32 id)
{
    // erase() returns 0 for an unknown id, so the grabber is asked to release only what was
    // registered here.
    if (handlers_.erase(id) && grabber_)
        grabber_->ungrab(id);
}

void HotKeyCenter::unregisterAll()
{
    if (grabber_) {
        for (const auto &[id, action] : handlers_)
            grabber_->ungrab(id);
    }
    handlers_.clear();
}

// The call is queued on this object, so presses still waiting are discarded when the registry is
// destroyed.
void HotKeyCenter::dispatch(quint32 id)
{
    // The action is looked up when the queued call runs, so a hotkey released in between
    // does nothing.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            auto it = handlers_.find(id);
            if (it == handlers_.end())
                return;
            const std::function<void()> action = it->second; // it may unregister itself
            // An empty action is accepted at registration: the key stays reserved and its presses
            // do nothing.
            if (action)
                action();
        },
        Qt::QueuedConnection);
}

} // namespace vistrel

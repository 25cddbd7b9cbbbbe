#pragma once

#include "platform/KeyCombo.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vistrel {

class HotKeyGrabber;

// The registry of system-wide hotkeys. Every registration gets a new id, counted from 1 and
// never reused in a process. Main thread only.
class HotKeyCenter : public QObject {
    Q_OBJECT
public:
    // The registry of the process, on the X server of $DISPLAY. Without an X server every
    // registration is refused.
    static HotKeyCenter &shared();

    // A registry of its own on the given grabber (null: refuse everything).
    explicit HotKeyCenter(std::unique_ptr<HotKeyGrabber> grabber, QObject *parent = nullptr);
    ~HotKeyCenter() override;

    // Reserves the combination system-wide; action runs on the main thread, from the event
    // loop, each time it is pressed. Returns the id, or nothing when the combination is
    // refused (held by another program or already by this one, a key this keyboard lacks).
    // A refused registration still uses up its id.
    std::optional<quint32> registerKey(const KeyCombo &combo, std::function<void()> action);

    // Releases one hotkey and forgets its action; an unknown id does nothing. A press that
    // is already queued no longer runs the action.
    void unregister(quint32 id);

    // Releases every hotkey of this registry, whoever registered it.
    void unregisterAll();

    bool isRegistered(quint32 id) const { return handlers_.count(id) != 0; }

private:
    void dispatch(quint32 id);

    std::unique_ptr<HotKeyGrabber> grabber_;
    std::map<quint32, std::function<void()>> handlers_;
    quint32 nextID_ = 1;
};

} // namespace vistrel

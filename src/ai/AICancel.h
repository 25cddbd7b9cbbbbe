#pragma once

#include <memory>

class QNetworkReply;

namespace vistrel {

// A handle that cancels the AI requests it was passed to. Copies share one state: the
// owner keeps one copy, the requests get others. cancel() aborts the transfer in progress
// and keeps every later request of the same operations from being sent; the operations
// then end with a cancelled AIError, which callers do not show.
// A default-made handle is never cancelled unless cancel() is called on it or a copy.
// Main thread only.
class AICancel {
public:
    AICancel();

    void cancel() const;
    bool isCancelled() const;

    // Used by the network layer: a reply aborted by cancel() while it runs.
    void track(QNetworkReply *reply) const;
    void untrack(QNetworkReply *reply) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vistrel

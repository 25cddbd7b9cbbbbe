#include "ai/AICancel.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>

namespace vistrel {

struct AICancel::State {
    bool cancelled = false;
    QList<QPointer<QNetworkReply>> replies;
};

AICancel::AICancel() : state_(std::make_shared<State>()) {}

void AICancel::cancel() const
{
    state_->cancelled = true;
    // Aborting finishes a reply at once, which may resume the request's coroutine and
    // untrack it while we are here: walk a copy.
    const QList<QPointer<QNetworkReply>> replies = state_->replies;
    state_->replies.clear();
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply)
            reply->abort();
    }
}

bool AICancel::isCancelled() const
{
    return state_->cancelled;
}

void AICancel::track(QNetworkReply *reply) const
{
    state_->replies.append(reply);
}

void AICancel::untrack(QNetworkReply *reply) const
{
    state_->replies.removeAll(reply);
}

} // namespace vistrel

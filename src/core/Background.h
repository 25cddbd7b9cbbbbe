#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "core/WorkPool.h"

#include <type_traits>
#include <utility>

namespace vistrel {

// Runs `work` on a thread of `pool` and hands what it returns to `deliver` on the receiver's
// thread, unless the receiver is gone by then: the work still runs to its end, its result is
// dropped. Returns at once; call it on the receiver's thread.
//
// A work that returns nothing has a `deliver` without arguments; any other result is moved
// into `deliver`, so a result that can only be moved is fine. The work must not throw.
template <typename Work, typename Deliver>
void runThen(QObject *receiver, QThreadPool *pool, Work work, Deliver deliver)
{
    using Result = std::invoke_result_t<Work &>;
    // The watcher is the receiver's child: the receiver takes it along when it goes, and
    // with it the one connection that delivers.
    auto *watcher = new QFutureWatcher<Result>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, deliver = std::move(deliver)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<Result>) {
                             deliver();
                         } else {
                             QFuture<Result> future = watcher->future();
                             deliver(future.takeResult());
                         }
                     });
    watcher->setFuture(QtConcurrent::run(pool, std::move(work)));
}

// The same on the program's own work pool.
template <typename Work, typename Deliver>
void runThen(QObject *receiver, Work work, Deliver deliver)
{
    runThen(receiver, workPool(), std::move(work), std::move(deliver));
}

// Lets go of `value` on a thread of the work pool. Where it holds the last reference to a
// large buffer (an opened image of hundreds of megabytes), giving that memory back to the
// system takes tens of milliseconds, which the calling thread is spared.
template <typename T> void releaseOnPool(T value)
{
    workPool()->start([held = std::move(value)]() mutable { T gone = std::move(held); });
}

} // namespace vistrel

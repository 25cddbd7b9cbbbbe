#include "core/WorkPool.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <memory>

namespace vistrel {

namespace {

// The items of one forEachOnPool: helpers that start after the caller has returned find no
// item left and touch nothing but this, which they keep alive.
struct Items {
    int count = 0;
    const std::function<void(int)> *work = nullptr; // valid while an item is unfinished
    std::atomic<int> next{0};
    QMutex mutex;
    QWaitCondition allDone;
    int done = 0;

    void takePart()
    {
        for (;;) {
            const int item = next.fetch_add(1);
            if (item >= count)
                return;
            (*work)(item);
            const QMutexLocker lock(&mutex);
            if (++done == count)
                allDone.wakeAll();
        }
    }
};

} // namespace

QThreadPool *workPool()
{
    // Never destroyed: work may still end while the statics go (the application waits for
    // it before it quits, see main()).
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("vistrel work"));
        made->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return made;
    }();
    return pool;
}

void forEachOnPool(int count, const std::function<void(int)> &work)
{
    if (count <= 0)
        return;
    if (count == 1) {
        work(0);
        return;
    }
    auto items = std::make_shared<Items>();
    items->count = count;
    items->work = &work;
    QThreadPool *pool = workPool();
    // Only threads that are idle now: work queued behind others would come too late to help.
    for (int helpers = std::min(count - 1, pool->maxThreadCount()); helpers > 0; --helpers)
        if (!pool->tryStart([items] { items->takePart(); }))
            break;
    items->takePart();
    const QMutexLocker lock(&items->mutex);
    while (items->done < count)
        items->allDone.wait(&items->mutex);
}

} // namespace vistrel

#include "core/Background.h"
#include "core/Coroutines.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

using namespace vistrel;
using vistrel::test::waitUntil;

namespace {

QThread *mainThread()
{
    return QCoreApplication::instance()->thread();
}

// Holds a work on its worker until the test lets it go.
class Gate {
public:
    void open() { opened_.set_value(); }
    void pass() const { passage_.wait(); }

private:
    std::promise<void> opened_;
    std::shared_future<void> passage_ = opened_.get_future().share();
};

// A pool of one thread: what it runs ends in the order it was started, and each run's
// delivery is posted before the next run's.
class OneThreadPool : public QThreadPool {
public:
    OneThreadPool() { setMaxThreadCount(1); }
    ~OneThreadPool() override { waitForDone(); }
};

} // namespace

TEST(RunThen, WorksOffTheMainThreadAndDeliversOnItAfterReturning)
{
    QObject receiver;
    Gate gate;
    std::atomic<QThread *> worker = nullptr;
    QThread *deliveredOn = nullptr;
    std::optional<int> delivered;

    runThen(
        &receiver,
        [&] {
            worker = QThread::currentThread();
            gate.pass();
            return 42;
        },
        [&](int value) {
            deliveredOn = QThread::currentThread();
            delivered = value;
        });
    // Back at once, the work still waiting on its worker.
    EXPECT_FALSE(delivered);
    gate.open();

    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, 42);
    EXPECT_NE(worker.load(), nullptr);
    EXPECT_NE(worker.load(), mainThread());
    EXPECT_EQ(deliveredOn, mainThread());
}

TEST(RunThen, DeliversNothingOnceTheReceiverIsGone)
{
    OneThreadPool pool;
    Gate gate;
    std::atomic<bool> workEnded = false;
    bool deliveredToGone = false;
    bool deliveredAfter = false;

    auto *gone = new QObject;
    runThen(
        gone, &pool,
        [&] {
            gate.pass();
            workEnded = true;
            return 1;
        },
        [&](int) { deliveredToGone = true; });
    delete gone;
    gate.open();

    // The next run on the same single thread is delivered after the first would have been.
    QObject alive;
    runThen(
        &alive, &pool, [] { return 2; }, [&](int) { deliveredAfter = true; });
    ASSERT_TRUE(waitUntil([&] { return deliveredAfter; }));
    EXPECT_TRUE(workEnded);
    EXPECT_FALSE(deliveredToGone);
}

TEST(RunThen, RunsOnTheGivenPool)
{
    OneThreadPool pool;
    QObject receiver;
    Gate gate;
    std::atomic<bool> started = false;
    bool delivered = false;

    runThen(
        &receiver, &pool,
        [&] {
            started = true;
            gate.pass();
        },
        [&] { delivered = true; });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    EXPECT_EQ(pool.activeThreadCount(), 1);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return delivered; }));
}

TEST(RunThen, DeliversAWorkWithoutResultOnTheMainThread)
{
    QObject receiver;
    std::atomic<bool> worked = false;
    QThread *deliveredOn = nullptr;
    bool workedBeforeDelivery = false;

    runThen(
        &receiver, [&] { worked = true; },
        [&] {
            deliveredOn = QThread::currentThread();
            workedBeforeDelivery = worked;
        });

    ASSERT_TRUE(waitUntil([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, mainThread());
    EXPECT_TRUE(workedBeforeDelivery);
}

TEST(RunThen, MovesAResultThatCannotBeCopied)
{
    QObject receiver;
    std::unique_ptr<QString> delivered;

    runThen(
        &receiver, [] { return std::make_unique<QString>(QStringLiteral("moved")); },
        [&](std::unique_ptr<QString> text) { delivered = std::move(text); });

    ASSERT_TRUE(waitUntil([&] { return delivered != nullptr; }));
    EXPECT_EQ(*delivered, QStringLiteral("moved"));
}

namespace {

// Waits for a work on the shared pool, then returns its result plus the offset, which the
// coroutine holds as long as it lives.
QCoro::Task<int> fromWorker(std::shared_ptr<int> offset, const Gate *gate, int value)
{
    QFuture<int> work = QtConcurrent::run([gate, value] {
        if (gate)
            gate->pass();
        return value;
    });
    const int result = co_await work;
    co_return result + *offset;
}

// Waits for a work on the shared pool, then raises the flag; holds `alive` while it lives.
QCoro::Task<> flagFromWorker([[maybe_unused]] std::shared_ptr<int> alive, std::atomic<bool> *ended)
{
    QFuture<void> work = QtConcurrent::run([] {});
    co_await work;
    *ended = true;
}

} // namespace

TEST(Launch, ATaskNobodyHoldsRunsToItsEndAndFreesItself)
{
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    std::atomic<bool> ended = false;

    launch(flagFromWorker(std::move(alive), &ended));

    ASSERT_TRUE(waitUntil([&] { return ended.load(); }));
    // The coroutine's frame, and with it what it held, is gone once it has ended.
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
}

TEST(Launch, DeliversWhatTheTaskReturnsOnTheMainThreadWhileTheContextLives)
{
    QObject context;
    std::optional<int> delivered;
    QThread *deliveredOn = nullptr;

    launch(fromWorker(std::make_shared<int>(10), nullptr, 7), &context, [&](int value) {
        delivered = value;
        deliveredOn = QThread::currentThread();
    });

    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, 17);
    EXPECT_EQ(deliveredOn, mainThread());
}

TEST(Launch, DeliversNothingOnceTheContextIsGoneButTheTaskStillEnds)
{
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    Gate gate;
    bool delivered = false;

    auto *context = new QObject;
    launch(fromWorker(std::move(alive), &gate, 3), context, [&](int) { delivered = true; });
    delete context;
    gate.open();

    // The task ends (and frees its frame) without a word to the gone context.
    ASSERT_TRUE(waitUntil([&] { return watch.expired(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

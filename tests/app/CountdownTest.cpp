/*
 * Drives a Countdown through its clamping, its announcements and its end. The timed cases connect
 * lambdas to the signals first, call start(), and then wait for finished with test::waitUntil.
 * Locals captured by reference record what arrived and when.
 */
#include "app/Countdown.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace vistrel;

TEST(Countdown, StoredDelayIsHeldToTheRangeTheSettingsOffer)
{
    // The stored value has 64 bits, so it must be clamped before it is narrowed to int:
    // 1'000'000'000'000 has to give 10, not whatever its low bits hold.
    const struct {
        qint64 stored;
        int runs;
    } cases[] = {{3, 3}, {0, 0}, {-4, 0}, {10, 10}, {11, 10}, {1'000'000'000'000, 10}};
    for (const auto &c : cases)
        EXPECT_EQ(Countdown::clampedSeconds(c.stored), c.runs) << c.stored;
}

TEST(Countdown, AnnouncesEverySecondAndFinishesAfterTheWholeDelay)
{
    Countdown countdown;
    QList<std::pair<int, qint64>> ticks;
    qint64 finishedAt = -1;
    QElapsedTimer clock;
    QObject::connect(&countdown, &Countdown::tick, [&](int remaining) {
        ticks.append({remaining, clock.elapsed()});
    });
    QObject::connect(&countdown, &Countdown::finished, [&] { finishedAt = clock.elapsed(); });
    // Must run before start(), which emits the first tick before it returns; that lambda already
    // reads the clock.
    clock.start();
    ASSERT_TRUE(countdown.start(2));
    // The first number shows at once.
    ASSERT_EQ(ticks.size(), 1);
    EXPECT_EQ(ticks[0].first, 2);
    // A second request while counting is refused and changes nothing.
    EXPECT_FALSE(countdown.start(5));
    ASSERT_TRUE(test::waitUntil([&] { return finishedAt >= 0; }, 10000));
    ASSERT_EQ(ticks.size(), 2);
    EXPECT_EQ(ticks[1].first, 1);
    // Due at 1000 ms, with the end at 2000 ms; both bounds allow 10 ms of earliness.
    EXPECT_GE(ticks[1].second, 990);
    EXPECT_GE(finishedAt, 1990);
    EXPECT_FALSE(countdown.isRunning());
    EXPECT_TRUE(countdown.start(0)) << "a finished countdown can run again";
}

TEST(Countdown, NoDelayFinishesFromTheEventLoopWithoutAnnouncing)
{
    for (qint64 stored : {qint64(0), qint64(-3)}) {
        Countdown countdown;
        int ticks = 0;
        bool finished = false;
        QObject::connect(&countdown, &Countdown::tick, [&] { ++ticks; });
        QObject::connect(&countdown, &Countdown::finished, [&] { finished = true; });
        ASSERT_TRUE(countdown.start(stored));
        EXPECT_FALSE(finished) << "the capture never starts inside the caller";
        ASSERT_TRUE(test::waitUntil([&] { return finished; }, 5000));
        EXPECT_EQ(ticks, 0);
    }
}

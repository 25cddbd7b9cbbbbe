// Clicks anywhere on the desktop reach the watcher through the X server's raw input events.
#include "platform/ClickWatcher.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

#include <QMutex>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

TEST(ClickWatcher, ReportsLeftAndRightClicksWithThePointerPlace)
{
    // The mutex and the list are declared before the watcher, so they outlive it: its callback
    // uses both by reference.
    QMutex lock;
    QList<ClickWatcher::Click> clicks;
    auto watcher = ClickWatcher::start([&](const ClickWatcher::Click &click) {
        QMutexLocker locker(&lock);
        clicks.append(click);
    });
    ASSERT_NE(watcher, nullptr);
    const auto count = [&] {
        QMutexLocker locker(&lock);
        return clicks.size();
    };
    ASSERT_TRUE(test::click(QPoint(300, 200)));
    ASSERT_TRUE(test::waitUntil([&] { return count() >= 1; }, 5000));
    ASSERT_TRUE(test::moveTo(QPoint(1500, 400)));
    ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(test::waitUntil([&] { return count() >= 2; }, 5000));
    // The wheel is no click.
    ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("4")}));
    // This click also marks the end of the wheel event. Had the wheel been reported, it would have
    // become the third entry, with the place (1500, 400) instead of (10, 20).
    ASSERT_TRUE(test::click(QPoint(10, 20)));
    ASSERT_TRUE(test::waitUntil([&] { return count() >= 3; }, 5000));
    // Taken only after the last wait, because count() locks the same mutex, and a QMutex locked
    // twice by one thread blocks forever.
    QMutexLocker locker(&lock);
    ASSERT_EQ(clicks.size(), 3);
    EXPECT_EQ(clicks[0].pixel, QPoint(300, 200));
    EXPECT_FALSE(clicks[0].right);
    EXPECT_EQ(clicks[1].pixel, QPoint(1500, 400));
    EXPECT_TRUE(clicks[1].right);
    EXPECT_EQ(clicks[2].pixel, QPoint(10, 20));
    EXPECT_LE(clicks[0].timeUs, clicks[1].timeUs);
}

} // namespace
} // namespace vistrel

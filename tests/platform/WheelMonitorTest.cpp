// Wheel clicks anywhere on the screen reach the monitor through the X server's raw input
// events; catching up reports every click the server handled before, without waiting for
// the event loop.
#include "platform/WheelMonitor.h"

#include "support/TestSupport.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace vistrel {
namespace {

TEST(WheelMonitor, CatchingUpReportsEveryClickTheServerHandledBefore)
{
    const std::unique_ptr<WheelMonitor> monitor = WheelMonitor::create();
    ASSERT_NE(monitor, nullptr);
    std::vector<std::pair<int, int>> turns;
    QObject::connect(monitor.get(), &WheelMonitor::wheel,
                     [&](int dx, int dy) { turns.emplace_back(dx, dy); });
    // The wheel turns over a window of the test's own: over the bare desktop the window
    // manager would switch desktops, and the next tests would find their windows gone.
    QWidget pad;
    pad.setGeometry(100, 100, 200, 200);
    pad.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return pad.isVisible() && pad.windowHandle()->isExposed(); }));
    ASSERT_EQ(std::system("xdotool mousemove 200 200"), 0);
    // Clicks given while this thread runs no event loop: the server has taken them once
    // xdotool returns, but nothing here has read them yet.
    ASSERT_EQ(std::system("xdotool click --repeat 3 5 click 4 click 7"), 0);
    monitor->catchUp();
    const std::vector<std::pair<int, int>> expected{{0, 1}, {0, 1}, {0, 1}, {0, -1}, {1, 0}};
    EXPECT_EQ(turns, expected);
}

} // namespace
} // namespace vistrel

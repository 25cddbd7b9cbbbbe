#include "platform/WindowPlacement.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// A plain window that counts the presses it gets.
class CountingWindow : public QWidget {
public:
    CountingWindow(const QRect &geometry, Qt::WindowFlags flags)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | flags)
    {
        setGeometry(geometry);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

TEST(WindowPlacementTest, ClicksOutsideTheInputAreaReachTheWindowBeneath)
{
    CountingWindow below(QRect(100, 100, 400, 300), {});
    below.show();
    ASSERT_TRUE(waitUntil([&] { return onScreen(&below); }));
    // Kept above, as a pin is, while the window beneath takes a click.
    CountingWindow above(QRect(150, 150, 300, 200), Qt::WindowStaysOnTopHint);
    above.show();
    ASSERT_TRUE(waitUntil([&] { return onScreen(&above); }));
    WindowPlacement::setInputArea(above.windowHandle(), QRect(20, 20, 260, 160));

    // Beside the area, inside the window: the click goes through.
    ASSERT_TRUE(click(QPoint(160, 160)));
    EXPECT_TRUE(waitUntil([&] { return below.presses == 1; }));
    EXPECT_EQ(above.presses, 0);
    // Inside the area: the window takes it.
    ASSERT_TRUE(click(QPoint(300, 250)));
    EXPECT_TRUE(waitUntil([&] { return above.presses == 1; }));
    EXPECT_EQ(below.presses, 1);
}

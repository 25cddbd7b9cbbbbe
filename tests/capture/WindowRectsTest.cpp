/*
 * Checks three parts of screen capture against tables of cases: turning desktop pixels into global
 * points, choosing the windows offered as rectangles, and deciding whether a session can be
 * captured. The conversion and window tests share one fixed layout of two screens. A helper builds
 * a window that gets through the filter, and each refused case then spoils a single property of
 * it. Windows, screens and session names are passed in as plain values.
 */
#include "capture/WindowRects.h"
#include "capture/Permission.h"
#include "capture/ScreenLayout.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// A primary screen 900 points high next to a second one of scale 2.
const ScreenLayout layout({{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)},
                           {QRect(1440, 0, 2560, 1600), QRect(1440, 0, 1280, 800)}});

// Its id 7 and pid 99 differ from the own ids and pids that the tests pass in, and the other
// fields keep their defaults, so only the frame can get this window refused.
PlatformWindow window(QRect frame)
{
    PlatformWindow w;
    w.id = 7;
    w.pid = 99;
    w.frame = frame;
    return w;
}

} // namespace

TEST(ScreenLayout, DesktopPixelsBecomeBottomLeftGlobalPoints)
{
    struct Case {
        QRect pixels;
        QRectF points;
    };
    // The y axis flips around the 900 points of the primary screen: in the first case 900 - 50 -
    // 300 = 550 is the height of the lower edge above the bottom. In the last case the rectangle
    // starts 40 pixels left of the second screen, which scale 2 turns into 20 points.
    const Case cases[] = {
        {QRect(120, 50, 400, 300), QRectF(120, 550, 400, 300)},
        // On the scale-2 screen: half the size, offset from that screen's origin.
        {QRect(1440 + 200, 100, 400, 300), QRectF(1440 + 100, 900 - 50 - 150, 200, 150)},
        // Mostly on the second screen: its scale decides.
        {QRect(1400, 0, 400, 200), QRectF(1440 - 20, 900 - 100, 200, 100)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layout.toGlobalPoints(c.pixels), c.points) << c.pixels.x();
}

TEST(WindowRects, OnlyOtherProgramsOrdinaryVisibleWindowsOfSomeSize)
{
    struct Case {
        const char *name;
        PlatformWindow window;
        bool listed;
    };
    auto with = [](QRect frame, auto change) {
        PlatformWindow w = window(frame);
        change(w);
        return w;
    };
    const QRect big(100, 100, 300, 200);
    // The cases sit on both sides of each limit: width has to exceed 40 points and height 20, and
    // the limit for opacity lies between 0.01 and 0.02. A pid of -1 does not count as our own.
    const Case cases[] = {
        {"ordinary", window(big), true},
        {"exactly 40 wide", window(QRect(0, 0, 40, 100)), false},
        {"41 wide", window(QRect(0, 0, 41, 100)), true},
        {"exactly 20 high", window(QRect(0, 0, 100, 20)), false},
        {"21 high", window(QRect(0, 0, 100, 21)), true},
        {"82 pixels = 41 points on the scale-2 screen", window(QRect(1500, 0, 82, 100)), true},
        {"80 pixels = 40 points on the scale-2 screen", window(QRect(1500, 0, 80, 100)), false},
        {"opacity 0.01", with(big, [](PlatformWindow &w) { w.opacity = 0.01; }), false},
        {"opacity 0.02", with(big, [](PlatformWindow &w) { w.opacity = 0.02; }), true},
        {"not viewable", with(big, [](PlatformWindow &w) { w.viewable = false; }), false},
        {"override-redirect", with(big, [](PlatformWindow &w) { w.overrideRedirect = true; }),
         false},
        {"dock", with(big, [](PlatformWindow &w) { w.role = WindowRole::Dock; }), false},
        {"desktop", with(big, [](PlatformWindow &w) { w.role = WindowRole::Desktop; }), false},
        {"menu", with(big, [](PlatformWindow &w) { w.role = WindowRole::Menu; }), false},
        {"tooltip", with(big, [](PlatformWindow &w) { w.role = WindowRole::Tooltip; }), false},
        {"notification", with(big, [](PlatformWindow &w) { w.role = WindowRole::Notification; }),
         false},
        {"our process", with(big, [](PlatformWindow &w) { w.pid = 1234; }), false},
        {"our window id", with(big, [](PlatformWindow &w) { w.id = 55; }), false},
        {"no pid given", with(big, [](PlatformWindow &w) { w.pid = -1; }), true},
    };
    for (const Case &c : cases) {
        // One window per call, so the size of the result tells whether it was kept. Here 1234
        // stands as our pid and 55 as our window id.
        const QList<QRectF> rects = selectWindowRects({c.window}, layout, 1234, {55});
        EXPECT_EQ(rects.size(), c.listed ? 1 : 0) << c.name;
    }
}

TEST(WindowRects, KeepsFrontToBackOrder)
{
    const QList<PlatformWindow> windows = {window(QRect(0, 0, 100, 100)),
                                           window(QRect(200, 0, 100, 100)),
                                           window(QRect(400, 0, 100, 100))};
    const QList<QRectF> rects = selectWindowRects(windows, layout, 1, {});
    // An assertion that ends the test, since the indexing below would run past a shorter list.
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0].x(), 0);
    EXPECT_EQ(rects[1].x(), 200);
    EXPECT_EQ(rects[2].x(), 400);
}

TEST(Permission, CaptureNeedsAReachableX11OutsideWayland)
{
    struct Case {
        bool x11;
        const char *platform;
        const char *session;
        bool supported;
    };
    // A reachable X11 is needed but not enough: either the platform or the session naming Wayland
    // refuses capture. The last case shows that capitals and a trailing line break do not hide a
    // Wayland session.
    const Case cases[] = {
        {true, "xcb", "x11", true},
        {true, "xcb", "", true},
        {true, "offscreen", "tty", true},
        {false, "xcb", "x11", false},
        {false, "wayland", "wayland", false},
        {true, "wayland", "wayland", false},
        {true, "wayland-egl", "", false},
        // An X program inside a Wayland session sees only the X programs' windows.
        {true, "xcb", "wayland", false},
        {true, "xcb", "Wayland\n", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Permission::captureSupported(c.x11, QString::fromLatin1(c.platform), c.session),
                  c.supported)
            << c.platform << " " << c.session;
    }
}

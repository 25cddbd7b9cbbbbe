// A region of one screen in Qt's global points, in our global points and in desktop pixels:
// the one conversion the recorder, the scrolling capture and the pin hand-off share.
#include "capture/ScreenLayout.h"

#include <QtGui/private/qhighdpiscaling_p.h>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// A primary screen 900 points high, a scale-2 one on its right and a scale-1.5 one below it
// (Qt keeps a screen's origin in pixels and scales only its size).
const ScreenArea kPrimary{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)};
const ScreenArea kDouble{QRect(1440, 0, 2560, 1600), QRect(1440, 0, 1280, 800)};
const ScreenArea kOneAndAHalf{QRect(0, 900, 1920, 1080), QRect(0, 900, 1280, 720)};
const ScreenArea kOneAndAQuarter{QRect(0, 900, 1600, 1000), QRect(0, 900, 1280, 800)};
const ScreenLayout kLayout({kPrimary, kDouble, kOneAndAHalf});

} // namespace

TEST(ScreenLayout, ARegionOfAScreenInQtAndInGlobalPoints)
{
    struct Case {
        const char *name;
        QRect screen;
        QRectF region; // relative to the screen, origin bottom left
        QRectF qt;     // Qt's global points, origin top left
        QRectF global; // ours, origin bottom left of the primary screen
    };
    const Case cases[] = {
        {"primary",
         kPrimary.logical,
         {100, 50, 400, 300},
         {100, 550, 400, 300},
         {100, 50, 400, 300}},
        {"right-hand screen",
         kDouble.logical,
         {10, 20, 200, 100},
         {1450, 680, 200, 100},
         {1450, 120, 200, 100}},
        {"below the primary",
         kOneAndAHalf.logical,
         {0, 0, 1280, 720},
         {0, 900, 1280, 720},
         {0, -720, 1280, 720}},
        {"fractional",
         kOneAndAHalf.logical,
         {10.5, 20.25, 100.5, 50},
         {10.5, 1549.75, 100.5, 50},
         {10.5, -699.75, 100.5, 50}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ScreenLayout::regionToQt(c.screen, c.region), c.qt) << c.name;
        EXPECT_EQ(kLayout.regionToGlobal(c.screen, c.region), c.global) << c.name;
        // The same place as the region moved by the screen's frame in global points.
        EXPECT_EQ(kLayout.regionToGlobal(c.screen, c.region),
                  c.region.translated(kLayout.flip(QRectF(c.screen)).topLeft()))
            << c.name;
    }
}

TEST(ScreenLayout, PixelsAreWhereQtPutsAWindowOfThoseFrames)
{
    struct Case {
        const char *name;
        ScreenArea screen;
        QRect points; // Qt's global points
        QRect pixels;
    };
    const Case cases[] = {
        {"scale 1", kPrimary, {100, 550, 400, 300}, {100, 550, 400, 300}},
        {"scale 2, from that screen's origin",
         kDouble,
         {1450, 680, 200, 100},
         {1460, 1360, 400, 200}},
        // 1.5 and 1.5 become 2 and 2 (halves away from zero); truncating gave 1 and 1.
        {"scale 1.5, halves", kOneAndAHalf, {1, 901, 1, 1}, {2, 902, 2, 2}},
        {"scale 1.5, origin and size rounded apart",
         kOneAndAHalf,
         {1, 911, 101, 33},
         {2, 917, 152, 50}},
        {"scale 1.25", kOneAndAQuarter, {3, 903, 7, 9}, {4, 904, 9, 11}},
        {"scale 1.25, left of the screen's origin",
         kOneAndAQuarter,
         {-3, 900, 10, 10},
         {-4, 900, 13, 13}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ScreenLayout::qtToPixels(c.screen, QRectF(c.points)), c.pixels) << c.name;
        // Qt's own mapping of a window's geometry to the screen's pixels.
        EXPECT_EQ(QHighDpi::scale(c.points, c.screen.scale(), c.screen.native.topLeft()), c.pixels)
            << c.name;
    }
}

TEST(ScreenLayout, PixelsByTheScreenThatHoldsTheCentre)
{
    struct Case {
        const char *name;
        QRect points;
        QRect pixels;
    };
    const Case cases[] = {
        {"primary", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"mostly on the scale-2 screen", {1430, 10, 40, 10}, {1420, 20, 80, 20}},
        {"scale 1.5", {101, 1001, 11, 11}, {152, 1052, 17, 17}},
        {"outside every screen: as it is", {3000, 3000, 5, 5}, {3000, 3000, 5, 5}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kLayout.qtToPixels(c.points), c.pixels) << c.name;
}

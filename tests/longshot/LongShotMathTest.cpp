// Where the scrolling capture's windows stand and how automatic scrolling sizes its steps.
#include "longshot/LongShotMath.h"

#include <gtest/gtest.h>

using namespace vistrel::longshot;

namespace {

// A screen of 1440 x 900 points whose visible frame starts above a 25-point dock.
const QRectF kVisible(0, 25, 1440, 875);

} // namespace

// Points are counted upwards from the bottom of the screen, so "below" means a smaller y. The
// toolbar is 461 x 52 unless a width is given.
TEST(LongShotPlacement, ToolbarStandsBelowAboveOrInsideTheRegionAndInsideTheScreen)
{
    struct Case {
        const char *name;
        QRectF region;
        QRectF visible;
        QRectF expected;
    };
    // In the first case x = 400 + 600 - 461 = 539 and y = 300 - 8 - 52 = 240. In the second, below
    // would be y = 0, under the visible 25, so it goes to 460 + 8 = 468. In the last, the
    // right-hand limit 400 - 4 - 461 = -65 beats the left-hand limit of 4.
    const Case cases[] = {
        {"room below: right-aligned, 8 below", {400, 300, 600, 400}, kVisible, {539, 240, 461, 52}},
        {"no room below: 8 above", {400, 60, 600, 400}, kVisible, {539, 468, 461, 52}},
        {"no room below or above: inside, 8 over its bottom",
         {400, 30, 600, 860},
         kVisible,
         {539, 38, 461, 52}},
        {"left edge: 4 inside the screen", {0, 300, 200, 300}, kVisible, {4, 240, 461, 52}},
        {"narrow screen: the right-hand limit wins",
         {0, 300, 200, 300},
         {0, 25, 400, 875},
         {-65, 240, 461, 52}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toolbarFrame(c.region, c.visible), c.expected) << c.name;
    // A wider toolbar (a language with longer labels) keeps the rules.
    EXPECT_EQ(toolbarFrame({400, 300, 600, 400}, kVisible, 520), QRectF(480, 240, 520, 52));
}

// The preview is 220 wide and stands 10 beside the region. Its height follows the region's between
// 140 and 300: a region 400 high gives 220.
TEST(LongShotPlacement, PreviewBesideTheRegionSizedByItsHeight)
{
    struct Case {
        const char *name;
        QRectF region;
        QRectF expected;
    };
    // On the right x = 600 + 10 = 610, on the left 900 - 10 - 220 = 670. Inside, it keeps 12 from
    // the corner: 1400 - 12 - 220 = 1168 and 300 + 12 = 312. The region starting at y = 0 shows
    // that the preview is raised to the visible bottom, 25.
    const Case cases[] = {
        {"room on the right", {100, 300, 500, 400}, {610, 300, 220, 220}},
        {"100 high: at least 140", {100, 300, 500, 100}, {610, 300, 220, 140}},
        {"1000 high: at most 300", {100, 0, 500, 1000}, {610, 25, 220, 300}},
        {"no room right: on the left", {900, 300, 500, 400}, {670, 300, 220, 220}},
        {"no room either side: inside the bottom-right corner",
         {100, 300, 1300, 400},
         {1168, 312, 220, 220}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(previewFrame(c.region, kVisible), c.expected) << c.name;
}

// A region as large as the screen holds both the toolbar and the preview: the preview
// stands 8 points above the toolbar instead of covering its right end.
TEST(LongShotPlacement, PreviewInsideTheRegionKeepsClearOfTheToolbar)
{
    // With its top at 899 the region leaves no room above or below, which forces the toolbar
    // inside.
    const QRectF region(0, 25, 1440, 874);
    const QRectF toolbar = toolbarFrame(region, kVisible);
    ASSERT_EQ(toolbar, QRectF(975, 33, 461, 52)); // inside, 8 above the region's bottom
    // Without the toolbar the preview would start at 25 + 12 = 37 and overlap it; given the
    // toolbar, it starts at 33 + 52 + 8 = 93.
    const QRectF preview = previewFrame(region, kVisible, toolbar);
    EXPECT_FALSE(preview.intersects(toolbar));
    EXPECT_EQ(preview, QRectF(1208, 93, 220, 300));
    EXPECT_TRUE(kVisible.contains(preview));
}

TEST(LongShotPlacement, FailureBoxFontAndSize)
{
    // The size is limited to 13 at the bottom and 26 at the top; 440 lies between and gives 20.
    EXPECT_EQ(failFontSize(200), 13);
    EXPECT_EQ(failFontSize(800), 26);
    EXPECT_DOUBLE_EQ(failFontSize(440), 20);
    const FailLayout narrow = failLayout({200, 100}, {300, 18}, 13);
    EXPECT_EQ(narrow.box.width(), 180) << "never wider than the frame minus 20";
    const FailLayout wide = failLayout({800, 400}, {300, 30}, 26);
    // The box adds 26 on each side of the label, 300 + 52 = 352, and 15.6 above and below, 30 +
    // 31.2 = 61.2. It is centred in the 800 x 400 frame, at (800 - 352) / 2 = 224 and (400 - 61.2)
    // / 2 = 169.4. The label's position is relative to the box.
    EXPECT_EQ(wide.box, QRectF(224, 169.4, 352, 61.2));
    EXPECT_EQ(wide.label, QRectF(26, 15.6, 300, 30));
}

// A step of 20 that moved 60 rows gives 3 rows per unit. The region has 600 x 2 = 1200 rows, 40 %
// of that is 480, and 480 / 3 = 160.
TEST(LongShotSteps, CalibrationAimsAtFortyPercentOfTheRegion)
{
    // 60 rows after a step of 20 on a region 600 points high at scale 2.
    EXPECT_EQ(calibratedStep(60, 20, 600, 2), 160);
    EXPECT_EQ(calibratedStep(60, -20, 600, 2), 160) << "the sign of the step does not matter";
    EXPECT_EQ(calibratedStep(1, 20, 600, 2), 600) << "clamped to 600";
    EXPECT_EQ(calibratedStep(6000, 20, 60, 1), 4) << "clamped to 4";
    EXPECT_FALSE(calibratedStep(1, 200, 600, 2)) << "a ratio of 0.01 or less keeps the step";
    // With a step of 0 there is no ratio to work out, so the result is empty.
    EXPECT_FALSE(calibratedStep(60, 0, 600, 2)) << "no step was posted";
}

// backStep runs against the direction given as the second argument, while autoStep is the new step
// size and stays positive.
TEST(LongShotSteps, OvershootScrollsBackHalfAStep)
{
    EXPECT_EQ(overshootCorrection(20, 1).backStep, -10);
    EXPECT_EQ(overshootCorrection(20, 1).autoStep, 10);
    EXPECT_EQ(overshootCorrection(20, -1).backStep, 10);
    EXPECT_EQ(overshootCorrection(5, 1).backStep, -4) << "half 2.5 rounds to 3, at least 4";
    EXPECT_EQ(overshootCorrection(5, 1).autoStep, 4);
}

// One click stands for 40 points: 160 gives 4 and -600 gives -15. A step smaller than a click
// still turns the wheel by one, keeping its sign, and only 0 gives none. nominalStep() goes the
// other way, from clicks to points.
TEST(LongShotSteps, StepsBecomeWholeWheelClicks)
{
    EXPECT_EQ(clicksFor(0), 0);
    EXPECT_EQ(clicksFor(20), 1) << "the first step is one click";
    EXPECT_EQ(clicksFor(-4), -1);
    EXPECT_EQ(clicksFor(160), 4);
    EXPECT_EQ(clicksFor(-600), -15);
    EXPECT_EQ(nominalStep(4), 160);
}

TEST(LongShotPointer, WheelTurnsWhereNoWindowOfOursCoversTheRegion)
{
    const QRect region(100, 0, 400, 800); // Qt points, y down
    struct Case {
        const char *name;
        QRegion covered;
        std::optional<QPoint> expected;
    };
    // The centre of the region is (299, 399). The window over rows 300 to 499 covers it and leaves
    // two free parts of 400 x 300; of these equal parts the upper one is expected, with its centre
    // at (299, 149).
    const Case cases[] = {
        {"nothing of ours over it: its centre", {}, region.center()},
        {"toolbar along its bottom: still the centre", QRegion(60, 740, 470, 52), region.center()},
        {"a window over the centre: the middle of the largest free part",
         QRegion(100, 300, 400, 200), QRect(100, 0, 400, 300).center()},
        {"all of it covered: nowhere", QRegion(0, 0, 600, 900), std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QPoint> p = freePoint(region, c.covered);
        EXPECT_EQ(p, c.expected) << c.name;
        // An empty result is right only for the fully covered case; any point given must lie in
        // the region and outside the covered part, or the wheel would turn over one of our own
        // windows.
        if (p) {
            EXPECT_TRUE(region.contains(*p)) << c.name;
            EXPECT_FALSE(c.covered.contains(*p)) << c.name;
        }
    }
}

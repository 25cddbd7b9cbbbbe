/*
 * Checks the calculations behind the overlay with plain values, without starting a capture: where
 * each display's selection starts and which display takes the keys, where an opened image sits,
 * and how boards are painted and their colours swapped. Most tests walk a table of cases and
 * compare exact results. Layout rects are in points with y up, while canvases are read in pixels
 * from the top, so the pixel checks must flip y and multiply by the scale.
 */
#include "overlay/Presentation.h"
#include "overlay/OverlayState.h"
#include "support/ColorAsserts.h"

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Two displays side by side, as the test X server has them (global points, y up).
PresentationInput twoDisplays(QPointF mouse, Preselect preselect)
{
    PresentationInput in;
    // Each display is its rect, its scale and its id; the last-region cases refer to a display by
    // that id, 11 or 22.
    in.displays = {{{0, 0, 1280, 800}, 1, 11}, {{1280, 0, 1280, 800}, 1, 22}};
    in.mouse = mouse;
    in.preselect = preselect;
    return in;
}

} // namespace

TEST(Presentation, SelectionsAndKeyboardDisplayPerPreselection)
{
    struct Case {
        const char *what;
        PresentationInput in;
        // The expected rects count from their own display's corner, not in global points; an empty
        // one means no selection there.
        std::optional<QRectF> left;
        std::optional<QRectF> right;
        // An index into the displays. In every case below it is the later of the pointer's display
        // and any display with a selection.
        int focus;
    };
    PresentationInput last = twoDisplays({100, 100}, Preselect::lastRegion());
    last.lastRegion = LastRegion{22, {10, 10, 300, 200}};
    PresentationInput gone = twoDisplays({1500, 100}, Preselect::lastRegion());
    gone.lastRegion = LastRegion{99, {10, 10, 300, 200}};
    PresentationInput outside = twoDisplays({100, 100}, Preselect::lastRegion());
    outside.lastRegion = LastRegion{22, {1300, 10, 300, 200}};
    PresentationInput fixed = twoDisplays({1300, 400}, Preselect::fixedSize());
    fixed.displays[1].scale = 2;

    // The spanning rect is widened to whole points before it is split: 1200.5 goes down to 1200
    // and the right edge 1400.5 up to 1401, leaving 80 points on the first display and 121 on the
    // second. In the scale 2 case the pointer is 20 points from the left edge, so a centred
    // 200-point width would start at -80 and is moved to 0.
    const Case cases[] = {
        {"none: the pointer's display", twoDisplays({1500, 100}, Preselect::none()), {}, {}, 1},
        {"on the border the right display owns the pointer",
         twoDisplays({1280, 400}, Preselect::none()),
         {},
         {},
         1},
        {"a rect spanning both, the later display gets the keys",
         twoDisplays({100, 100}, Preselect::ofRect({1200.5, 100, 200, 100})),
         QRectF(1200, 100, 80, 100), QRectF(0, 100, 121, 100), 1},
        {"a rect on the first, the pointer on the second",
         twoDisplays({1500, 100}, Preselect::ofRect({100, 100, 200, 100})),
         QRectF(100, 100, 200, 100),
         {},
         1},
        {"the last region on its display", last, {}, QRectF(10, 10, 300, 200), 1},
        {"the last region's display is gone", gone, {}, {}, 1},
        {"the last region lies outside its display", outside, {}, {}, 0},
        {"the whole screen under the pointer",
         twoDisplays({1500, 100}, Preselect::fullScreenUnderMouse()),
         {},
         QRectF(0, 0, 1280, 800),
         1},
        {"400 × 300 pixels at scale 2 near the left edge", fixed, {}, QRectF(0, 325, 200, 150), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PresentationPlan plan = planPresentation(c.in);
        // One entry per display, even without a selection; the indexing below relies on it.
        ASSERT_EQ(plan.selections.size(), 2);
        EXPECT_EQ(plan.selections[0], c.left);
        EXPECT_EQ(plan.selections[1], c.right);
        EXPECT_EQ(plan.focus, c.focus);
    }
    // The pointer on no display: the first takes the keys.
    EXPECT_EQ(planPresentation(twoDisplays({5000, 5000}, Preselect::none())).focus, 0);
    EXPECT_EQ(planPresentation(PresentationInput{}).focus, -1);
}

TEST(OpenedImage, FitsTheDisplayNeverGrowingAndSitsAboveTheCentre)
{
    // 4000 × 3000 pixels on a 1440 × 900 point display of scale 2: f = 0.456.
    const std::optional<OpenedImageLayout> big =
        openedImageLayout({1440, 900}, 2, QSize(4000, 3000));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->canvas, QSize(2880, 1800));
    // 2000 × 1500 points times 0.456 gives 912 × 684; x is (1440 - 912) / 2, and y is 108 plus the
    // 30-point lift.
    EXPECT_EQ(big->imageRect, QRectF(264, 138, 912, 684));

    // Small enough: its own point size, centred 30 points above the middle.
    QImage red(800, 600, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const std::optional<OpenedImageLayout> small = openedImageLayout({1440, 900}, 2, red.size());
    ASSERT_TRUE(small);
    EXPECT_EQ(small->imageRect, QRectF(520, 330, 400, 300));
    const QImage canvas = makeOpenedImageCanvas(red, *small, 2);
    ASSERT_EQ(canvas.size(), QSize(2880, 1800));
    // The image covers pixels 1040 to 1839 across and, counted from the top, 540 to 1139 down. So
    // this is its middle, then come its bottom left pixel and the background pixel just beside it.
    EXPECT_TRUE(colorNear(canvas.pixelColor(1440, 840), QColor(255, 0, 0), 0));
    EXPECT_TRUE(colorNear(canvas.pixelColor(1040, 1139), QColor(255, 0, 0), 0));
    EXPECT_TRUE(colorNear(canvas.pixelColor(1039, 1139), QColor(31, 31, 31), 0));
    EXPECT_TRUE(colorNear(canvas.pixelColor(0, 0), QColor(31, 31, 31), 0));

    EXPECT_FALSE(openedImageLayout({1440, 900}, 2, QSize()));
}

TEST(OpenedImage, StripsTooThinToFitAreShownAFewPointsThick)
{
    struct Case {
        QSize pixels;
        qreal scale;
        QRectF shown;
    };
    // Positions that fall on half a point go up: (1280 - 3) / 2 = 638.5 becomes 639.
    const Case cases[] = {
        // Fitting leaves less than a point: drawn kOpenedImageLeastSide points thick.
        {{30000, 1}, 1, QRectF(64, 426, 1152, 8)},
        {{1, 30000}, 1, QRectF(636, 133, 8, 594)},
        {{1, 30000}, 2, QRectF(636, 133, 8, 594)},
        // Shown at its own size, a small image keeps it, down to one point.
        {{3, 1}, 1, QRectF(639, 430, 3, 1)},
        {{1, 1}, 3, QRectF(640, 430, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 × %2 at %3")
                         .arg(c.pixels.width())
                         .arg(c.pixels.height())
                         .arg(c.scale)
                         .toStdString());
        const std::optional<OpenedImageLayout> layout =
            openedImageLayout({1280, 800}, c.scale, c.pixels);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->imageRect, c.shown);
    }
}

TEST(Boards, BlankCanvasesAndContrastingColours)
{
    const QImage white = makeBoardCanvas(Board::whiteboard, {1280, 800}, 1);
    ASSERT_EQ(white.size(), QSize(1280, 800));
    EXPECT_TRUE(colorNear(white.pixelColor(600, 400), QColor(252, 252, 252), 1));
    const QImage black = makeBoardCanvas(Board::blackboard, {100.7, 50}, 2);
    EXPECT_EQ(black.size(), QSize(201, 100)); // truncated
    EXPECT_TRUE(colorNear(black.pixelColor(5, 5), QColor(33, 51, 43), 1));
    // The pixel width overflows to infinity, so a null image must come back.
    EXPECT_TRUE(makeBoardCanvas(Board::whiteboard, {1e300, 10}, 1e300).isNull());

    struct Case {
        Board board;
        qint64 before;
        qint64 after;
    };
    // The replacements mirror each other: 7 stands in on the whiteboard and is itself replaced by
    // 6 on the blackboard, while the screen changes nothing.
    const Case cases[] = {
        {Board::whiteboard, 6, 7}, {Board::whiteboard, 1, 7}, {Board::whiteboard, 3, 3},
        {Board::blackboard, 1, 1}, {Board::blackboard, 3, 6}, {Board::blackboard, 4, 6},
        {Board::blackboard, 7, 6}, {Board::screen, 6, 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(boardColorIndex(c.board, c.before), c.after) << int(c.board) << " " << c.before;
}

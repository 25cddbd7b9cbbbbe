/*
 * Checks the overlay's geometry functions with plain numbers, without opening a window. View
 * coordinates have their origin at the bottom left with y growing upwards, so a "top" edge is the
 * larger y; pixel coordinates start at the top left, and pixelPoint converts between the two. The
 * handle numbers tie three functions together: handlePoints lists the handles by index, handleAt
 * returns such an index and resizedSelection takes it. Results are compared through expectRect
 * where rounding may creep in and exactly elsewhere.
 */
#include "overlay/OverlayGeometry.h"
#include "annotate/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vistrel;
using namespace vistrel::overlay;

namespace {

// Compares each component within 1e-9, because scaling and division may leave tiny errors; the
// trace text names the failing case.
void expectRect(const QRectF &actual, const QRectF &expected, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST(SelectionHandles, NumberedCounterClockwiseFromTheBottomLeft)
{
    const QList<QPointF> points = handlePoints(QRectF(10, 20, 100, 50));
    // The position in this list is the handle's number: even numbers are corners, odd ones the
    // middles of edges.
    const QList<QPointF> expected{{10, 20},  {60, 20}, {110, 20}, {110, 45},
                                  {110, 70}, {60, 70}, {10, 70},  {10, 45}};
    EXPECT_EQ(points, expected);
}

TEST(SelectionHandles, HitWithinSevenPointsOnBothAxesLowestIndexFirst)
{
    const QRectF sel(100, 100, 200, 100);
    struct Case {
        QPointF p;
        std::optional<int> handle;
    };
    // The reach is a square and includes its border: (107, 93) is 7 off on both axes and hits
    // although it is about 9.9 points away, while 7.5 on one axis misses.
    const Case cases[] = {
        {{100, 100}, 0},
        {{107, 93}, 0},
        {{107.5, 100}, std::nullopt},
        {{200, 104}, 1},
        {{300, 150}, 3},
        {{296, 206}, 4},
        {{100, 150}, 7},
        {{150, 150}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x() << "," << c.p.y());
        EXPECT_EQ(handleAt(sel, c.p), c.handle);
    }
    // A tiny selection puts several handles within reach: the lower index wins.
    EXPECT_EQ(handleAt(QRectF(0, 0, 6, 6), QPointF(6, 3)), 0);
    // Without a selection there is no handle to hit.
    EXPECT_EQ(handleAt(std::nullopt, QPointF(0, 0)), std::nullopt);
}

TEST(SelectionEdit, ResizeMovesTheHandlesEdgesAndFlipsPastTheOppositeOne)
{
    const QRectF orig(100, 100, 200, 100); // x 100…300, y 100…200
    struct Case {
        int handle;
        QPointF c;
        QRectF expected;
    };
    // Corner handles follow both coordinates, middle handles ignore one of them. Handle 1 at (999,
    // 150) only lifts the bottom edge from 100 to 150, which leaves a height of 50.
    const Case cases[] = {
        {0, {50, 80}, {50, 80, 250, 120}},
        {1, {999, 150}, {100, 150, 200, 50}},
        {2, {320, 90}, {100, 90, 220, 110}},
        {3, {350, 0}, {100, 100, 250, 100}},
        {4, {310, 210}, {100, 100, 210, 110}},
        {5, {0, 260}, {100, 100, 200, 160}},
        {6, {90, 220}, {90, 100, 210, 120}},
        {7, {120, 999}, {120, 100, 180, 100}},
        // Past the opposite edge the rectangle turns over instead of going negative.
        {3, {40, 0}, {40, 100, 60, 100}},
        {5, {0, 60}, {100, 60, 200, 40}},
    };
    for (const Case &c : cases)
        expectRect(resizedSelection(orig, c.handle, c.c), c.expected, "resize");
}

TEST(SelectionEdit, MovingAndNudgingStopAtTheEdgesWithoutShrinking)
{
    const QSizeF bounds(1280, 800);
    const QRectF s(100, 100, 200, 100);
    expectRect(movedSelection(s, {-500, 0}, bounds), {0, 100, 200, 100}, "left edge");
    // The limit is the bounds minus the size: 1280 − 200 = 1080 and 800 − 100 = 700.
    expectRect(movedSelection(s, {5000, 5000}, bounds), {1080, 700, 200, 100}, "top right");
    expectRect(movedSelection(s, {0.5, -30}, bounds), {100.5, 70, 200, 100}, "inside");
    // Larger than the view: the left and bottom edges win.
    expectRect(movedSelection(QRectF(0, 0, 1300, 100), {10, 0}, bounds), {-20, 0, 1300, 100},
               "too wide");
}

TEST(ShiftConstraint, ArrowsSnapTo45DegreesShapesBecomeSquares)
{
    const QPointF s(100, 100);
    // 30° at length 100 snaps to 45° at the same length.
    const QPointF arrow = constrainedEnd(
        s, s + QPointF(100 * std::cos(M_PI / 6), 100 * std::sin(M_PI / 6)), Tool::arrow);
    // 30° is 15° away from 45° but 30° away from horizontal, so 45° wins; the end lies 100 / √2,
    // about 70.7, along both axes.
    EXPECT_NEAR(arrow.x(), 100 + 100 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(arrow.y(), 100 + 100 / std::sqrt(2.0), 1e-9);
    // 20° snaps to horizontal.
    const QPointF line = constrainedEnd(s, s + QPointF(50, 50 * std::tan(M_PI / 9)), Tool::line);
    EXPECT_NEAR(line.y(), 100, 1e-9);
    // The dragged length survives the snap: about 53.2, not the horizontal share of 50.
    EXPECT_NEAR(line.x(), 100 + std::hypot(50, 50 * std::tan(M_PI / 9)), 1e-9);

    struct Case {
        QPointF d;
        QPointF expected;
    };
    // The longer of the two differences becomes both sides, and each axis keeps its own sign:
    // (-40, 10) gives (-40, 40).
    const Case cases[] = {{{40, 10}, {40, 40}},
                          {{-40, 10}, {-40, 40}},
                          {{10, -40}, {40, -40}},
                          {{0, -5}, {5, -5}}}; // a zero difference counts as positive
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.d.x() << "," << c.d.y());
        EXPECT_EQ(constrainedEnd(s, s + c.d, Tool::rect), s + c.expected);
    }
}

TEST(Rectangles, IntegralGrowsOutwardAndSpanningFollowsTheDrag)
{
    // The edges are rounded, not the size: x runs from 10.2 to 15.7 and becomes 10 to 16, y from
    // 20.7 to 23.8 and becomes 20 to 24.
    expectRect(integralRect(QRectF(10.2, 20.7, 5.5, 3.1)), {10, 20, 6, 4}, "fraction");
    // The lower edge rounds towards minus infinity; cutting off the fraction would turn -0.5 into
    // 0 and lose part of the area.
    expectRect(integralRect(QRectF(-0.5, 0, 1, 1)), {-1, 0, 2, 1}, "negative");
    EXPECT_TRUE(integralRect(QRectF()).isNull());
    expectRect(rectBetween({300, 50}, {100, 250}), {100, 50, 200, 200}, "between");
    // The left and bottom edges belong to the rectangle, the right edge does not.
    EXPECT_TRUE(containsPoint(QRectF(0, 0, 10, 10), {0, 0}));
    EXPECT_FALSE(containsPoint(QRectF(0, 0, 10, 10), {10, 5}));
    EXPECT_EQ(clampToBounds({-5, 900}, QSizeF(1280, 800)), QPointF(0, 800));
}

// The row is counted down from the view's top: (900 − 5.2) × 2 = 1789.6 gives row 1789, and 10.7 ×
// 2 = 21.4 gives column 21.
TEST(Pixels, ViewPointToScreenshotPixelTopLeftOrigin)
{
    // Scale 2, a view 900 points high.
    EXPECT_EQ(pixelPoint({10.7, 5.2}, 2, 900, QSize(2880, 1800)), QPoint(21, 1789));
    EXPECT_EQ(pixelPoint({0, 900}, 2, 900, QSize(2880, 1800)), QPoint(0, 0));
    // Outside the image: first raised to 0, then lowered to the last pixel.
    EXPECT_EQ(pixelPoint({-3, -3}, 1, 800, QSize(1280, 800)), QPoint(0, 799));
    // Above the view the row is negative, 800 − 5000 = -4200, and is raised to 0.
    EXPECT_EQ(pixelPoint({5000, 5000}, 1, 800, QSize(1280, 800)), QPoint(1279, 0));
}

TEST(Magnifier, BoxFlipsAtTheEdgesAndTheSourceStaysInside)
{
    const QSizeF bounds(1280, 800);
    // The box keeps 22 points from the pointer: x = 400 + 22 and y = 400 − 22 − 160 = 218.
    expectRect(magnifierBox({400, 400}, bounds), {422, 218, 120, 160}, "right and below");
    // 50 points from the right edge: drawn to the pointer's left.
    expectRect(magnifierBox({1230, 400}, bounds), {1088, 218, 120, 160}, "left");
    // 150 points above the bottom: drawn above the pointer (150 − 182 < 0).
    expectRect(magnifierBox({400, 150}, bounds), {422, 172, 120, 160}, "above");
    // The frame is the box with 12 more points on every side.
    expectRect(magnifierFrame({400, 400}, bounds), {410, 206, 144, 184}, "frame");

    const QSize image(1280, 800);
    EXPECT_EQ(magnifierSourceOrigin({0, 0}, image), QPoint(0, 0));
    // The source starts 7 pixels before the pointer's pixel and is held back so that 15 pixels
    // still fit: 1280 − 15 = 1265, 800 − 15 = 785.
    EXPECT_EQ(magnifierSourceOrigin({1279, 799}, image), QPoint(1265, 785));
    EXPECT_EQ(magnifierSourceOrigin({100, 50}, image), QPoint(93, 43));
}

TEST(Labels, PixelSizesRoundHalfAwayAndPillsMoveInsideNearTheTop)
{
    // 151.5 becomes 152 and 76.5 becomes 77; rounding halves to the even number would give 76.
    EXPECT_EQ(pixelSizeText({101, 51}, 1.5), QStringLiteral("152 × 77"));
    EXPECT_EQ(pixelSizeText({200, 150}, 1), QStringLiteral("200 × 150"));
    // The pill goes 6 points over the rectangle, or inside it under its top edge.
    expectRect(sizeTagFrame({100, 100, 200, 100}, {60, 15}, 800), {100, 206, 72, 21}, "over");
    // The top edge is at 790, so a pill above it would end at 790 + 6 + 21 = 817, past 800.
    // Inside, its top stays 4 points below that edge.
    expectRect(sizeTagFrame({100, 600, 200, 190}, {60, 15}, 800), {100, 765, 72, 21}, "inside");
    // The hint is centred, 40 points above the bottom.
    expectRect(hintRect({500, 16}, {1280, 800}), {376, 40, 528, 28}, "hint");
}

TEST(Geometry, DirtyBoxPaddingByTool)
{
    Annotation sketchRect(Tool::rect, Qt::red, 4);
    sketchRect.points = {{100, 100}, {200, 150}};
    sketchRect.sketch = true;
    const QRectF box = dirtyBox(sketchRect);
    // Comparing the left edges measures the padding alone, whatever the size of the hit box.
    EXPECT_NEAR(sketchRect.hitBox().x() - box.x(), 48, 1e-9);

    Annotation text(Tool::text, Qt::red, 2);
    text.text = QStringLiteral("Hi");
    text.fontSize = 26;
    text.points = {{100, 300}};
    EXPECT_NEAR(text.hitBox().x() - dirtyBox(text).x(), 25.6, 1e-9);
}

TEST(Preselection, FixedSizeCentredOnThePointerAndPushedInside)
{
    const QSizeF display(1440, 900);
    // 400 × 300 pixels at scale 2 are 200 × 150 points centred on the pointer.
    expectRect(fixedSizeRect(display, 2, {700, 400}, 400, 300), {600, 325, 200, 150}, "centred");
    // 10 points from the left edge the box starts at 0.
    expectRect(fixedSizeRect(display, 2, {10, 400}, 400, 300), {0, 325, 200, 150}, "left edge");
    // The centred box would start at (1230, 740); the last places where it fits are 1440 − 400 =
    // 1040 and 900 − 300 = 600.
    expectRect(fixedSizeRect(display, 1, {1430, 890}, 400, 300), {1040, 600, 400, 300},
               "top right");
    // Larger than the display: starts at 0 (and is clipped later).
    expectRect(fixedSizeRect(display, 1, {700, 400}, 2000, 300), {0, 250, 2000, 300}, "too wide");
    // Vertically 10.2 to 110.2 grows to 10 to 111, hence a height of 101.
    expectRect(clippedIntegral({-10.5, 10.2, 2000, 100}, display), {0, 10, 1440, 101}, "clipped");
}

TEST(WindowRects, ClippedToTheDisplayAndMovedIntoItsPointsInOrder)
{
    const QRectF right(1280, 0, 1280, 800);
    const QList<QRectF> global{{1200, 100, 200, 100}, {0, 0, 300, 300}, {2000, 700, 100, 200}};
    const QList<QRectF> local = windowRectsOnDisplay(global, right);
    // Stops here on a wrong count, since the lines below index the list. The second window lies
    // wholly on the other display and is dropped, so local indexes differ from the global ones.
    ASSERT_EQ(local.size(), 2);
    expectRect(local[0], {0, 100, 120, 100}, "straddling");
    // The window reaches y = 900 but the display ends at 800, so 100 points of height remain; x
    // becomes 2000 − 1280 = 720.
    expectRect(local[1], {720, 700, 100, 100}, "top");
    EXPECT_EQ(windowAt(local, {50, 150}), local[0]);
    EXPECT_EQ(windowAt(local, {500, 500}), std::nullopt);
}

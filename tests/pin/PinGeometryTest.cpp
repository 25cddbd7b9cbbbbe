/*
 * Checks the arithmetic of pins without opening a window: fitting a bitmap to a rectangle, moving
 * it onto a screen, zooming, the zoom label and the keys. Most tests walk a table of inputs and
 * expected results. Rectangles count y upwards, so a QRectF's y is its lower edge and y + height
 * its upper one, the reverse of Qt's own reading. Zoom values are relative to the base size at
 * opening, and clampPinZoom() keeps them between 0.2 and 5.
 */
#include "pin/PinGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vistrel;

namespace {

// Compares with a small tolerance because the sizes come from divisions. A failure is reported at
// these lines, so the callers add SCOPED_TRACE to tell which case it was.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST(PinFit, ShrinksToTheRectangleKeepingItsTopLeftCorner)
{
    struct Case {
        const char *what;
        QSize pixels;
        qreal scale;
        QRectF rect; // y up
        QRectF frame;
    };
    // "width limits" traced: 800 × 600 pixels at scale 2 are 400 × 300 points, and a width of 200
    // halves them to 200 × 150. The upper edge stays at 200 + 200 = 400, so y becomes 400 - 150 =
    // 250. In "no room sets no limit" the upper edge is 20, and 20 - 300 gives -280.
    const Case cases[] = {
        {"exact fit", {800, 600}, 2, {100, 200, 400, 300}, {100, 200, 400, 300}},
        {"width limits", {800, 600}, 2, {100, 200, 200, 200}, {100, 250, 200, 150}},
        {"height limits", {300, 900}, 1, {0, 0, 200, 200}, {0, 0, 200.0 / 3, 200}},
        {"never enlarged", {800, 600}, 2, {0, 0, 1000, 1000}, {0, 700, 400, 300}},
        {"scale 1", {640, 480}, 1, {-300, 50, 320, 480}, {-300, 290, 320, 240}},
        {"no scale counts as 1", {640, 480}, 0, {0, 0, 2000, 2000}, {0, 1520, 640, 480}},
        {"no room sets no limit", {800, 600}, 2, {10, 20, 0, 0}, {10, -280, 400, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectRect(pinFrame(c.pixels, c.scale, c.rect), c.frame);
        // pinBaseSize() has to agree with the frame pinFrame() returns, as zooming starts from
        // that size.
        EXPECT_NEAR(pinBaseSize(c.pixels, c.scale, c.rect.size()).width(), c.frame.width(), 1e-9);
    }
}

TEST(PinFit, ANewPinIsMovedOntoItsScreenAsLittleAsItTakes)
{
    const QRectF screen(0, 0, 1280, 800); // y up
    struct Case {
        const char *what;
        QRectF rect;
        QRectF screen;
        QRectF expected;
    };
    // The size is kept unless it exceeds the screen. Off the right and the bottom: 1100 + 400 is
    // 220 beyond 1280, so x becomes 880, and y rises from -20 to 0. A size beyond the screen's is
    // cut to it on that axis alone. An empty screen rectangle sets no bounds.
    const Case cases[] = {
        {"inside: unchanged", {100, 200, 400, 300}, screen, {100, 200, 400, 300}},
        {"touching every edge: unchanged", {0, 0, 1280, 800}, screen, {0, 0, 1280, 800}},
        {"808 x 600 centred on a pointer 43 from the bottom: 257 below, moved up",
         {236, -257, 808, 600},
         screen,
         {236, 0, 808, 600}},
        {"above the top", {300, 500, 200, 400}, screen, {300, 400, 200, 400}},
        {"off the left", {-150, 100, 400, 300}, screen, {0, 100, 400, 300}},
        {"off the right and the bottom", {1100, -20, 400, 300}, screen, {880, 0, 400, 300}},
        {"on the right-hand screen, off its left edge into the left one",
         {1200, 100, 400, 300},
         {1280, 0, 1280, 800},
         {1280, 100, 400, 300}},
        {"taller than the screen: the screen's height, from its top",
         {100, -600, 300, 2000},
         screen,
         {100, 0, 300, 800}},
        {"wider than the screen: the screen's width, from its left",
         {-500, 100, 3000, 200},
         screen,
         {0, 100, 1280, 200}},
        {"no screen: unchanged", {-50, -50, 100, 100}, {}, {-50, -50, 100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectRect(pinRectOnScreen(c.rect, c.screen), c.expected);
    }
}

TEST(PinZoom, ClampsToTwentyAndFiveHundredPercent)
{
    // Infinity ends at the upper limit and a negative zoom at the lower one. NaN compares false
    // with everything, so limits alone would not catch it; it must come out as 1.
    const std::pair<qreal, qreal> cases[] = {
        {1, 1},     {0.19, 0.2}, {0.2, 0.2}, {5, 5},
        {5.01, 5},  {-3, 0.2},   {1.3, 1.3}, {std::numeric_limits<qreal>::infinity(), 5},
        {NAN, 1.0},
    };
    for (const auto &[in, out] : cases)
        EXPECT_DOUBLE_EQ(clampPinZoom(in), out) << in;
}

TEST(PinZoom, ThePointUnderThePointerStaysOverTheSameSpotOfTheImage)
{
    struct Case {
        QRectF frame;
        QSizeF base;
        qreal zoom;
        QPointF around;
    };
    // The zoom is absolute, not a factor on the current frame: in the third case the frame stands
    // at 2.1 times the base, and 1.05 shrinks it to 420 × 315.
    const Case cases[] = {
        {{100, 200, 400, 300}, {400, 300}, 2, {200, 275}},
        {{100, 200, 400, 300}, {400, 300}, 0.5, {500, 500}},  // a corner
        {{-50, 10, 840, 630}, {400, 300}, 1.05, {10, 600}},   // zoomed already
        {{100, 200, 400, 300}, {400, 300}, 30, {300, 350}},   // beyond the limit
        {{100, 200, 400, 300}, {400, 300}, 0.01, {120, 210}}, // below it
    };
    for (const Case &c : cases) {
        // First case: the pointer is a quarter across and a quarter up. At zoom 2 the frame is 800
        // × 600, so it starts at 200 - 200 = 0 and 275 - 150 = 125.
        const QRectF zoomed = zoomedPinFrame(c.frame, c.base, c.zoom, c.around);
        // The last two cases ask for 30 and 0.01, which give 5 and 0.2, so the expected size needs
        // the clamped value.
        const qreal z = clampPinZoom(c.zoom);
        EXPECT_NEAR(zoomed.width(), c.base.width() * z, 1e-9);
        EXPECT_NEAR(zoomed.height(), c.base.height() * z, 1e-9);
        // The pointer's place relative to the image is the same before and after.
        const QPointF before((c.around.x() - c.frame.x()) / c.frame.width(),
                             (c.around.y() - c.frame.y()) / c.frame.height());
        const QPointF after((c.around.x() - zoomed.x()) / zoomed.width(),
                            (c.around.y() - zoomed.y()) / zoomed.height());
        EXPECT_NEAR(after.x(), before.x(), 1e-9);
        EXPECT_NEAR(after.y(), before.y(), 1e-9);
    }
    // Zoom 1 around the centre gives the base size on the same centre ("original size").
    const QRectF frame(0, 0, 800, 600);
    // The centre is (400, 300); taking off half of 400 × 300 leaves the corner (200, 150).
    const QRectF reset = zoomedPinFrame(frame, {400, 300}, 1, frame.center());
    expectRect(reset, {200, 150, 400, 300});
}

TEST(PinZoom, WheelStepsByFivePercentPerNotchAndTenPerTwentyPixels)
{
    struct Case {
        qreal zoom, delta;
        bool precise;
        qreal result;
    };
    // A step is a share of the current zoom, not a fixed amount: from 2 one notch leads to 2.1,
    // not 2.05. The delta counts in proportion, so half a notch gives 2.5 percent. With precise
    // set, delta is in pixels.
    const Case cases[] = {
        {1, 1, false, 1.05}, {1, -1, false, 0.95}, {2, 1, false, 2.1},
        {1, 20, true, 1.1},  {1, -20, true, 0.9},  {1, 0.5, false, 1.025},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(wheelZoom(c.zoom, c.delta, c.precise), c.result);

    // Enough notches reach the limits and stay there.
    qreal zoom = 1;
    // From 1 it takes 33 steps of 5 percent to pass 5, and from there 63 steps down to pass 0.2.
    // The remaining rounds check that the zoom stays put at the limit.
    for (int i = 0; i < 60; ++i)
        zoom = clampPinZoom(wheelZoom(zoom, 1, false));
    EXPECT_DOUBLE_EQ(zoom, 5);
    for (int i = 0; i < 100; ++i)
        zoom = clampPinZoom(wheelZoom(zoom, -1, false));
    EXPECT_DOUBLE_EQ(zoom, 0.2);
}

TEST(PinZoomLabel, PercentRoundedHalfAwayFromZeroInTheTopLeftCorner)
{
    // 0.125 is exact in binary, so 12.5 is a true tie and goes up to 13, while 100.49 goes down to
    // 100.
    const std::pair<qreal, const char *> labels[] = {
        {1, "100%"}, {1.5, "150%"}, {5, "500%"}, {0.2, "20%"}, {0.125, "13%"}, {1.0049, "100%"},
    };
    for (const auto &[zoom, text] : labels)
        EXPECT_EQ(pinZoomLabel(zoom), QString::fromLatin1(text)) << zoom;

    // y up: the box's top edge is 6 points below the view's top, its left 6 from the left.
    const QRectF box = pinZoomLabelBox({30, 14}, 200);
    // The 30 × 14 text gets 6 on the left and right and 3 above and below, which makes 42 × 20.
    // Its y is 200 - 6 - 20 = 174.
    expectRect(box, {6, 174, 42, 20});
    // bottom() is y + height, which with y counted upwards is the box's upper edge.
    EXPECT_DOUBLE_EQ(200 - box.bottom(), 6);
}

TEST(PinKeys, EscapeAndControlShortcuts)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        PinKey action;
    };
    // Control is required for the letters, and Shift added to it turns Copy off. Alt with C and
    // Meta with W make no difference. Escape closes even with modifiers held.
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, PinKey::Close},
        {Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier, PinKey::Close},
        {Qt::Key_C, Qt::ControlModifier, PinKey::Copy},
        {Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, PinKey::Copy},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, PinKey::None},
        {Qt::Key_C, Qt::NoModifier, PinKey::None},
        {Qt::Key_C, Qt::AltModifier, PinKey::None},
        {Qt::Key_S, Qt::ControlModifier, PinKey::Save},
        {Qt::Key_W, Qt::ControlModifier | Qt::MetaModifier, PinKey::Close},
        {Qt::Key_Q, Qt::ControlModifier, PinKey::None},
        {Qt::Key_Return, Qt::NoModifier, PinKey::None},
    };
    // There is no trace text in this table, so the key and modifiers are printed to identify a
    // failing row.
    for (const Case &c : cases)
        EXPECT_EQ(pinKeyAction(c.key, c.modifiers), c.action)
            << c.key << " " << c.modifiers.toInt();
}

/*
 * Checks the hand-drawn shapes from the random numbers beneath them up to finished pixels. A
 * Sketch holds one 64-bit state that its primitives advance, so what a primitive uses can be told
 * by comparing that state with a generator stepped by hand from the same seed. The counts matter
 * because a later primitive starts from the state an earlier one leaves. The drawing tests go
 * through Annotation instead and compare whole rendered images.
 */
#include "annotate/Sketch.h"
#include "annotate/Annotation.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

const QColor red = QColor::fromRgbF(1.0f, 0.23f, 0.19f);

// The generator's state after n steps from a seed.
quint64 after(quint64 seed, int steps)
{
    Sketch s(seed);
    for (int i = 0; i < steps; ++i)
        s.nextBits();
    return s.state;
}

// Draws on a fresh transparent canvas, so two results can be compared pixel by pixel and alpha 0
// means nothing was painted there.
QImage render(Annotation &a)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    gfx::Context ctx(image);
    a.draw(ctx);
    return image;
}

} // namespace

TEST(SplitMix64, ReproducesThePublishedSequence)
{
    Sketch s(1234567);
    const quint64 expected[] = {6457827717110365317ULL, 3203168211198807973ULL,
                                9817491932198370423ULL, 4593380528125082431ULL,
                                16408922859458223821ULL};
    for (quint64 value : expected)
        EXPECT_EQ(s.nextBits(), value);
    EXPECT_EQ(Sketch(0).nextBits(), 0xE220A8397B1DCDAFULL);

    // u is the top 53 bits over 2^53; jitter spreads it over [−a, a).
    Sketch u(1234567);
    EXPECT_DOUBLE_EQ(u.next(), double(6457827717110365317ULL >> 11) / 9007199254740992.0);
    Sketch j(1234567);
    EXPECT_DOUBLE_EQ(j.jitter(1.2),
                     (2 * (double(6457827717110365317ULL >> 11) / 9007199254740992.0) - 1) * 1.2);
}

TEST(SketchSteps, EachPrimitiveTakesAFixedCountOfNumbers)
{
    const quint64 seed = 99;
    struct Case {
        QRectF rect;
        int segments;
    };
    // 200 by 120 gets 13 segments and so must use 13 + 3 = 16 numbers. The tiny 2 by 2 case still
    // gets 12 segments, and the 800 by 600 one 24.
    for (const Case &c : {Case{{0, 0, 200, 120}, 13}, Case{{0, 0, 200, 60}, 12},
                          Case{{0, 0, 800, 600}, 24}, Case{{0, 0, 2, 2}, 12}}) {
        EXPECT_EQ(Sketch::ellipseSegments(c.rect), c.segments);
        Sketch s(seed);
        s.ellipsePath(c.rect);
        EXPECT_EQ(s.state, after(seed, c.segments + 3)) << c.rect.width();
    }
    // A shape too flat to draw gives an empty path and takes no number, so the state is still the
    // seed.
    Sketch flat(seed);
    EXPECT_TRUE(flat.ellipsePath({0, 0, 200, 1}).isEmpty());
    EXPECT_EQ(flat.state, seed);

    Sketch line(seed);
    line.linePath({0, 0}, {100, 0});
    EXPECT_EQ(line.state, after(seed, 5));

    Sketch poly(seed);
    // Twelve numbers for four corners, and none for a polygon without points.
    poly.roundedPoly({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, 10);
    EXPECT_EQ(poly.state, after(seed, 12));
    Sketch none(seed);
    none.roundedPoly({}, 10);
    EXPECT_EQ(none.state, seed);
}

TEST(SketchSteps, AShortLineTakesNothingAndTheNextPrimitiveGetsItsNumbers)
{
    Sketch a(7);
    EXPECT_TRUE(a.linePath({0, 0}, {0.4, 0}).isEmpty());
    EXPECT_EQ(a.state, 7u);
    // Had the short line used up numbers, this path would wobble differently from the one b draws
    // first from seed 7.
    const QPainterPath afterShort = a.linePath({0, 0}, {100, 0});
    Sketch b(7);
    const QPainterPath alone = b.linePath({0, 0}, {100, 0});
    EXPECT_EQ(afterShort, alone);
}

TEST(SketchGeometry, CornerRadiusAndWobbleStayBounded)
{
    EXPECT_DOUBLE_EQ(Sketch::cornerRadius({0, 0, 400, 300}), 32);
    // 4.4 is 0.22 of the shorter side, 20. The same share of 300 would be 66, so the 32 above
    // shows an upper limit.
    EXPECT_DOUBLE_EQ(Sketch::cornerRadius({0, 0, 50, 20}), 4.4);

    // A wobbly line starts within 0.008 L (at most 1.5) of its end points.
    for (quint64 seed = 1; seed < 50; ++seed) {
        Sketch s(seed);
        const QPainterPath p = s.linePath({0, 0}, {100, 0});
        const QPointF start = p.elementAt(0);
        const QPointF end = p.currentPosition();
        EXPECT_LE(std::abs(start.x()), 0.8 + 1e-9);
        EXPECT_LE(std::abs(end.x() - 100), 0.8 + 1e-9);
        EXPECT_LE(std::abs(p.boundingRect().center().y()), 4);
    }

    // Catmull-Rom curves pass through their points.
    const QList<QPointF> points{{0, 0}, {10, 5}, {20, 0}, {30, 8}};
    const QPainterPath c = Sketch::catmull(points, false);
    // One move, then three elements for each of the three cubics between four points, so point i
    // is element 3i.
    ASSERT_EQ(c.elementCount(), 1 + 3 * 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QPointF(c.elementAt(i == 0 ? 0 : 3 * i)), points[i]);
    EXPECT_TRUE(Sketch::catmull({{1, 1}}, true).isEmpty());
}

TEST(SketchPen, WidthFollowsSpeedAndATinyStrokeIsADot)
{
    // Every point within 1.5 of the first: a dot of diameter 1.6 × width.
    const Sketch::PenShape dot = Sketch::penShape({{10, 10}, {11, 10}, {10, 11}}, 5);
    EXPECT_TRUE(dot.outline.isEmpty());
    EXPECT_DOUBLE_EQ(dot.firstRadius, 4);
    EXPECT_EQ(dot.firstEnd, QPointF(10, 10));

    // Slow strokes (dense points) stay near 1.15 w wide; fast ones narrow towards 0.7 w.
    QList<QPointF> slow, fast;
    for (int i = 0; i < 60; ++i) {
        slow.append({10.0 + 2 * i, 50});
        fast.append({10.0 + 40 * i, 50});
    }
    const qreal w = 1.6 * 5;
    // A spacing of 2 gives (1.15 − 0.03) × 8 = 8.96. At 40 the same formula would give 0.55 w, so
    // the 0.7 expected next is a lower limit.
    EXPECT_NEAR(2 * Sketch::penShape(slow, 5).lastRadius, (1.15 - 0.45 * 2 / 30.0) * w, 0.05);
    EXPECT_NEAR(2 * Sketch::penShape(fast, 5).lastRadius, 0.7 * w, 0.05);
    EXPECT_NEAR(2 * Sketch::penShape(fast, 5).firstRadius, 1.15 * w, 1e-9);
}

TEST(SketchDrawing, SameSeedSameDrawingDifferentSeedDifferentDrawing)
{
    for (Tool tool : {Tool::rect, Tool::ellipse, Tool::diamond, Tool::line, Tool::arrow}) {
        auto make = [&](quint64 seed) {
            Annotation a(tool, red, 4, seed);
            a.sketch = true;
            a.arrowHead = ArrowHead::open;
            a.points = {{30, 40}, {170, 160}};
            return a;
        };
        Annotation a = make(11);
        const QImage first = render(a);
        // Drawing must not use up the annotation's own seed, or a repaint would change the shape.
        EXPECT_EQ(render(a), first) << int(tool);
        Annotation twin = make(11);
        EXPECT_EQ(render(twin), first) << int(tool);
        Annotation other = make(12);
        EXPECT_NE(render(other), first) << int(tool);
    }
    Annotation pen(Tool::pen, red, 4, 5);
    pen.sketch = true;
    // The smoothed start is ((3 × 20 + 60) / 4, (3 × 20 + 80) / 4) = (30, 35), which the flip puts
    // at image row 165.
    pen.points = {{20, 20}, {60, 80}, {120, 90}, {180, 30}};
    const QImage stroke = render(pen);
    EXPECT_EQ(render(pen), stroke);
    // The stroke starts at the smoothed first point (3 p0 + p1) / 4 with a round cap.
    EXPECT_GT(stroke.pixelColor(30, 200 - 35).alpha(), 200);
}

TEST(SketchDrawing, ASolidHeadIsDrawnAsShaftAndTwoBarbs)
{
    // Inside the plain solid head (between the barbs, near the tip) is filled; the
    // hand-drawn arrow only has lines there.
    auto draw = [](bool sketch) {
        Annotation a(Tool::arrow, red, 1, 3);
        a.arrowHead = ArrowHead::solid;
        a.sketch = sketch;
        a.points = {{120, 100}, {180, 100}};
        return render(a);
    };
    // 10 back from the tip and 2.5 off the axis: inside a filled head, but clear of a shaft only 1
    // wide.
    const QPointF inHead = gfx::flipY(QPointF(170, 102.5), 200);
    EXPECT_EQ(draw(false).pixelColor(inHead.toPoint()).alpha(), 255);
    EXPECT_EQ(draw(true).pixelColor(inHead.toPoint()).alpha(), 0);
}

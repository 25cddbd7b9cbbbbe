/*
 * Checks annotations from stored points to painted pixels: bounds, hit areas and paths first, then
 * arrows, fills, opacity, text, badges and mosaic, and finally the kept bitmaps. Pixel tests build
 * an annotation, paint it into a transparent image through a gfx::Context and probe single pixels.
 * Geometry uses points with y pointing up, while images count rows downwards, so a test that reads
 * an image directly has to turn y around itself. Drawing can change an annotation, because it may
 * keep a bitmap for the next draw; the cache tests therefore depend on the order of their draws
 * and compare image cache keys.
 */
#include "annotate/Annotation.h"
#include "annotate/Sketch.h"
#include "annotate/TextRender.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "gfx/Pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vistrel;

namespace {

constexpr qreal pi = std::numbers::pi;
// Opaque, so the alpha of a painted pixel shows coverage and opacity alone, and a fully covered
// pixel reads back with exactly this rgb.
const QColor red = QColor::fromRgbF(1.0f, 0.23f, 0.19f);

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised; without the fill, the probes for alpha 0 would read
    // garbage.
    image.fill(Qt::transparent);
    return image;
}

// Keeps a and b in the given order, so a test can pass corners the wrong way round. The seed is
// fixed at 42, which makes repeated drawings comparable.
Annotation shape(Tool tool, QPointF a, QPointF b, qreal width = 4)
{
    Annotation annotation(tool, red, width, 42);
    annotation.points = {a, b};
    return annotation;
}

// Draws into a fresh 200 × 200 image at the given scale; probes take y-up points.
struct Drawn {
    // Holds device pixels, so its side is 200 times the scale; dividing by the scale gives the
    // height in points again.
    QImage image;
    qreal scale = 1;
    QColor at(QPointF p) const
    {
        // The flip happens in points and the scaling afterwards. At scale 2 the point (10, 150)
        // becomes (10, 50) and then pixel (20, 100). A probe at y = 0 would land on row 200 of a
        // 200-row image, so probes stay above the lower edge.
        const QPointF px = gfx::flipY(p, image.height() / scale) * scale;
        return image.pixelColor(int(px.x()), int(px.y()));
    }
    int alpha(QPointF p) const { return at(p).alpha(); }
};

// Takes a non-const reference because drawing may store a bitmap in the annotation. A temporary
// cannot bind to it, so callers pass a named object or one held by a pointer.
Drawn draw(Annotation &a, qreal scale = 1)
{
    Drawn d{blank(int(200 * scale), int(200 * scale)), scale};
    gfx::Context ctx(d.image, scale);
    a.draw(ctx);
    return d;
}

} // namespace

TEST(Annotation, StartsEmptyWithDefaultsAndAFreshSeed)
{
    const AnnotationRef a = Annotation::make(Tool::rect, red, 4);
    const AnnotationRef b = Annotation::make(Tool::rect, red, 4);
    EXPECT_TRUE(a->points.isEmpty());
    EXPECT_EQ(a->fontSize, 26);
    EXPECT_EQ(a->style, TextStyle::bold);
    EXPECT_EQ(a->numberStyle, NumberStyle::solid);
    EXPECT_EQ(a->arrowHead, ArrowHead::solid);
    EXPECT_EQ(a->opacity, 1);
    EXPECT_EQ(a->fill, 0);
    EXPECT_FALSE(a->sketch);
    EXPECT_NE(a->seed, 0u);
    // Two annotations made with equal arguments must still differ in their seed.
    EXPECT_NE(a->seed, b->seed);
    // A seed of 0 is replaced by 1, so a constructed annotation does not carry a zero seed.
    EXPECT_EQ(Annotation(Tool::pen, red, 2, 0).seed, 1u);
    // With no points, the accessors return null values instead of reading from the empty list.
    EXPECT_EQ(a->start(), QPointF());
    EXPECT_EQ(a->end(), QPointF());
    EXPECT_EQ(a->bounds(), QRectF());
    EXPECT_EQ(a->hitBox(), QRectF());
}

TEST(AnnotationGeometry, BoundsHitBoxesAndMoves)
{
    Annotation rect = shape(Tool::rect, {40, 20}, {10, 50});
    // The corners arrive in mixed order and the bounds sort them: x runs from 10 to 40, y from 20
    // to 50.
    EXPECT_EQ(rect.bounds(), QRectF(10, 20, 30, 30));
    // The hit box grows by the full width on each side: 10 - 4 = 6, and 30 + 2 * 4 = 38. The pen
    // below, with width 2, grows by 2 in the same way.
    EXPECT_EQ(rect.hitBox(), QRectF(6, 16, 38, 38));

    Annotation pen(Tool::pen, red, 2, 1);
    pen.points = {{10, 10}, {30, 5}, {20, 40}};
    EXPECT_EQ(pen.hitBox(), QRectF(8, 3, 24, 39));

    struct Badge {
        NumberStyle style;
        QRectF box;
    };
    // Radius 10 at (50, 50): a glow reaches 1.5 r, a pin 1.9 r above the anchor.
    for (const Badge &b :
         {Badge{NumberStyle::solid, {40, 40, 20, 20}}, Badge{NumberStyle::glow, {35, 35, 30, 30}},
          Badge{NumberStyle::pin, {40, 40, 20, 29}}}) {
        // For a number badge the width argument is the radius, and its single point is the anchor.
        Annotation n(Tool::number, red, 10, 1);
        n.numberStyle = b.style;
        n.points = {{50, 50}};
        EXPECT_EQ(n.hitBox(), b.box) << int(b.style);
    }

    Annotation text(Tool::text, red, 4, 1);
    text.text = QStringLiteral("标注");
    text.points = {{10, 100}};
    // Text must take its hit box from the same calculation the renderer uses, with the first point
    // as anchor; otherwise the clickable area would drift from the glyphs.
    EXPECT_EQ(text.hitBox(), TextRender::box(text.text, text.font(), text.style, {10, 100}));
    text.offset({5, -5});
    EXPECT_EQ(text.start(), QPointF(15, 95));
}

TEST(AnnotationGeometry, DistanceToASegment)
{
    struct Case {
        QPointF p, a, b;
        qreal d;
    };
    // Beyond an end the nearest point is that end: (13, 4) is 3 and 4 away from (10, 0), which
    // gives 5. When both ends coincide there is no direction to project on, and the distance to
    // the point remains: the root of 2² + 3², about 3.6056.
    const Case cases[] = {
        {{5, 3}, {0, 0}, {10, 0}, 3},                 // above the middle
        {{-3, 4}, {0, 0}, {10, 0}, 5},                // beyond the start
        {{13, 4}, {0, 0}, {10, 0}, 5},                // beyond the end
        {{3, 4}, {1, 1}, {1, 1}, 3.6055512754639891}, // a point segment
    };
    for (const Case &c : cases)
        EXPECT_NEAR(Annotation::distance(c.p, c.a, c.b), c.d, 1e-12);
}

TEST(AnnotationGeometry, HitTestsByTool)
{
    Annotation line = shape(Tool::line, {0, 0}, {100, 0}, 4);
    // A line answers up to the radius plus its full width, 8 + 4 = 12, so the probes lie just on
    // either side of 12.
    EXPECT_TRUE(line.hit({50, 11.9}, 8));
    EXPECT_FALSE(line.hit({50, 12.1}, 8));

    Annotation pen(Tool::pen, red, 4, 1);
    // A stroke without samples hits nothing, not even at the origin.
    EXPECT_FALSE(pen.hit({0, 0}, 8));
    pen.points = {{0, 0}, {40, 0}};
    EXPECT_TRUE(pen.hit({40, 9.9}, 8));
    // Only the samples are tested, not the segments joining them: this point lies on the stroke
    // but 20 away from both samples. The scheme relies on samples lying close together.
    EXPECT_FALSE(pen.hit({20, 0}, 8)); // between samples

    // An unfilled rectangle answers only near its outline (radius + width / 2).
    Annotation rect = shape(Tool::rect, {0, 0}, {100, 60}, 4);
    EXPECT_FALSE(rect.hit({50, 30}, 8));
    // The limit is 8 + 4 / 2 = 10 from the outline, so 9.5 inside the lower edge still hits and
    // 10.5 does not. The probe at x = -9.5 checks the same reach outside the shape.
    EXPECT_TRUE(rect.hit({50, 9.5}, 8));
    EXPECT_FALSE(rect.hit({50, 10.5}, 8));
    EXPECT_TRUE(rect.hit({-9.5, 30}, 8));
    // Any fill turns the interior into a target, so the centre that missed above now hits.
    rect.fill = 1;
    EXPECT_TRUE(rect.hit({50, 30}, 8));

    // A rectangle one point high has no shape: no fill, no outline hit.
    Annotation thin = shape(Tool::rect, {0, 0}, {60, 1});
    thin.fill = 2;
    EXPECT_FALSE(thin.shapePath());
    EXPECT_FALSE(thin.hit({30, 0.5}, 8));

    Annotation badge(Tool::number, red, 10, 1);
    badge.points = {{50, 50}};
    // The reach is the badge radius plus the hit radius, 10 + 8 = 18: 17 away hits, 19 away
    // misses.
    EXPECT_TRUE(badge.hit({67, 50}, 8));
    EXPECT_FALSE(badge.hit({69, 50}, 8));

    // These tools leave nothing to pick, even for a point in the middle of their bounds.
    EXPECT_FALSE(shape(Tool::eraser, {0, 0}, {10, 10}).hit({5, 5}, 8));
    EXPECT_FALSE(shape(Tool::none, {0, 0}, {10, 10}).hit({5, 5}, 8));
}

TEST(AnnotationGeometry, ShapeAndStrokePaths)
{
    const std::optional<QPainterPath> diamond = shape(Tool::diamond, {0, 0}, {100, 60}).shapePath();
    ASSERT_TRUE(diamond);
    EXPECT_TRUE(diamond->contains(QPointF(50, 30)));
    // Inside the bounding box but outside the diamond: 40 / 50 + 25 / 30 is about 1.63, and inside
    // points stay below 1.
    EXPECT_FALSE(diamond->contains(QPointF(10, 5)));
    EXPECT_FALSE(shape(Tool::arrow, {0, 0}, {100, 60}).shapePath());

    // Plain rectangles round their corners by 3, hand-drawn ones by 0.22 of the short side.
    Annotation rect = shape(Tool::rect, {0, 0}, {100, 60});
    // With radius 3 the corner's centre is (3, 3), and (1, 1) is 2.83 away, just inside.
    // Hand-drawn, the radius is 0.22 * 60 = 13.2, so (2, 2) is 15.8 from the centre at (13.2,
    // 13.2) and falls outside, while (8, 8) is 7.4 away.
    EXPECT_TRUE(rect.shapePath()->contains(QPointF(1, 1)));
    rect.sketch = true;
    EXPECT_FALSE(rect.shapePath()->contains(QPointF(2, 2)));
    EXPECT_TRUE(rect.shapePath()->contains(QPointF(8, 8)));

    Annotation pen(Tool::pen, red, 4, 1);
    pen.points = {{10, 10}};
    const QPainterPath dot = pen.smoothPath();
    ASSERT_EQ(dot.elementCount(), 2);
    EXPECT_EQ(QPointF(dot.elementAt(1)), QPointF(10.1, 10));
    pen.points = {{0, 0}, {10, 0}, {10, 10}};
    const QPainterPath smooth = pen.smoothPath();
    // Smoothing must not shorten the stroke: the path still ends exactly on the last sample.
    EXPECT_EQ(smooth.pointAtPercent(1), QPointF(10, 10));
    EXPECT_TRUE(Annotation(Tool::pen, red, 4, 1).smoothPath().isEmpty());
}

TEST(Arrows, SolidArrowGeometry)
{
    // An arrow only 2 long gives no outline, and drawing such an arrow below leaves the image
    // untouched.
    EXPECT_TRUE(ArrowHeads::solidOutline({0, 0}, {2, 0}, 4).isEmpty());
    // 80 long, width 4: head 18, barbs 8.1 wide, shaft 2.4, tail 0.84, neck 65.24, base 62.
    const QPolygonF p = ArrowHeads::solidOutline({0, 0}, {80, 0}, 4);
    // The points run from the tail along one side to the tip and back along the other, and are
    // compared by index. The widths are half-widths. The head starts at 80 - 18 = 62, and the neck
    // lies 3.24 further forward, so the barbs sweep back behind it.
    const QPolygonF expected{{0, 0.84},  {65.24, 2.4},  {62, 8.1}, {80, 0},
                             {62, -8.1}, {65.24, -2.4}, {0, -0.84}};
    ASSERT_EQ(p.size(), expected.size());
    for (qsizetype i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(p[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(p[i].y(), expected[i].y(), 1e-9) << i;
    }

    Annotation tiny = shape(Tool::arrow, {50, 50}, {52, 50});
    EXPECT_EQ(draw(tiny).image, blank(200, 200));
    Annotation arrow = shape(Tool::arrow, {20, 100}, {100, 100});
    const Drawn d = draw(arrow);
    EXPECT_EQ(d.at({90, 100}).rgb(), red.rgb());
    // The head spans x = 82 to 100. At x = 85 its half-width is 8.1 * 15 / 18 = 6.75, so 6 off the
    // axis is inside and 12 is well clear.
    EXPECT_GT(d.alpha({85, 106}), 128); // inside a barb
    EXPECT_EQ(d.alpha({85, 112}), 0);
}

TEST(Arrows, HeadsDrawTheirPiecesInOrder)
{
    // 100 long, width 2: head length min(45, max(10, 14)) = 14.
    const QPointF s(0, 0), e(100, 0);
    const qreal hl = 14;
    // The angle is 24 degrees, measured from the direction back along the shaft. The offset is
    // about (-12.8, 5.7), so this barb ends near (87.2, 5.7).
    const QPointF up =
        hl * QPointF(std::cos(pi - 0.41887902047863906), std::sin(pi - 0.41887902047863906));
    const QPointF down(up.x(), -up.y());
    struct Case {
        ArrowHead head;
        QList<QLineF> lines;
    };
    // Only the strokes handed to the callback are listed, and their order counts. At the start of
    // a double arrow the offsets are subtracted, which turns the barbs inwards. Triangle and dot
    // heads shorten the shaft, to 100 - 11.2 = 88.8 and 100 - 4 = 96, so that it does not run
    // through to the tip.
    const Case cases[] = {
        {ArrowHead::none, {{s, e}}},
        {ArrowHead::open, {{s, e}, {e, e + up}, {e, e + down}}},
        {ArrowHead::solid, {{s, e}, {e, e + up}, {e, e + down}}},
        {ArrowHead::double_, {{s, e}, {e, e + up}, {e, e + down}, {s, s - up}, {s, s - down}}},
        {ArrowHead::triangle, {{s, e - QPointF(0.8 * hl, 0)}}},
        {ArrowHead::dot, {{s, e - QPointF(4, 0)}}}, // dot radius max(3.2, 4)
    };
    for (const Case &c : cases) {
        Annotation a = shape(Tool::arrow, s, e, 2);
        a.arrowHead = c.head;
        QList<QLineF> lines;
        // Only gives the head code a context to paint on; its pixels are not examined.
        QImage image = blank(10, 10);
        gfx::Context ctx(image);
        ArrowHeads::draw(a, ctx, [&](QPointF from, QPointF to) { lines.append({from, to}); });
        ASSERT_EQ(lines.size(), c.lines.size()) << int(c.head);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].p1().x(), c.lines[i].p1().x(), 1e-9) << int(c.head) << i;
            EXPECT_NEAR(lines[i].p1().y(), c.lines[i].p1().y(), 1e-9) << int(c.head) << i;
            EXPECT_NEAR(lines[i].p2().x(), c.lines[i].p2().x(), 1e-9) << int(c.head) << i;
            EXPECT_NEAR(lines[i].p2().y(), c.lines[i].p2().y(), 1e-9) << int(c.head) << i;
        }
    }
}

TEST(AnnotationDrawing, OutlinesAndFillsLandInsideAndOutside)
{
    struct Case {
        Tool tool;
        qint64 fill;
        int centreAlpha;
    };
    // 0 none, 1 translucent (alpha × 0.22), 2 solid.
    for (const Case &c :
         {Case{Tool::rect, 0, 0}, Case{Tool::rect, 1, 56}, Case{Tool::rect, 2, 255},
          Case{Tool::ellipse, 2, 255}, Case{Tool::diamond, 1, 56}, Case{Tool::line, 2, 255}}) {
        // The centre (100, 100) is also the midpoint of the line, so the line's 255 comes from its
        // stroke, not from the fill. For the translucent shapes 0.22 * 255 gives 56.
        Annotation a = shape(c.tool, {40, 60}, {160, 140}, 4);
        a.fill = c.fill;
        const Drawn d = draw(a);
        EXPECT_NEAR(d.alpha({100, 100}), c.centreAlpha, 1) << int(c.tool) << " " << c.fill;
        EXPECT_EQ(d.alpha({20, 20}), 0);
        EXPECT_EQ(d.alpha({100, 170}), 0);
    }
    // The annotation is put on the heap because draw needs a modifiable object; it lives until the
    // end of the statement, and the result holds its own image.
    const Drawn rect = draw(*std::make_unique<Annotation>(shape(Tool::rect, {40, 60}, {160, 140})));
    EXPECT_EQ(rect.at({100, 140}).rgb(), red.rgb());
    // The stroke of width 4 is centred on the edge at y = 140 and covers 138 to 142, so 145 is
    // clear.
    EXPECT_EQ(rect.alpha({100, 145}), 0);
    const Drawn ellipse =
        draw(*std::make_unique<Annotation>(shape(Tool::ellipse, {40, 60}, {160, 140})));
    EXPECT_EQ(ellipse.at({40, 100}).rgb(), red.rgb());
    EXPECT_EQ(ellipse.alpha({45, 65}), 0); // the rectangle's corner, outside the ellipse
    const Drawn diamond =
        draw(*std::make_unique<Annotation>(shape(Tool::diamond, {40, 60}, {160, 140})));
    EXPECT_EQ(diamond.at({100, 140}).rgb(), red.rgb());
    EXPECT_EQ(diamond.alpha({45, 135}), 0);

    // A pen stroke of one sample is a dot as wide as the stroke.
    Annotation dot(Tool::pen, red, 10, 1);
    dot.points = {{100, 100}};
    const Drawn d = draw(dot);
    EXPECT_EQ(d.alpha({100, 100}), 255);
    // The dot has radius 5: 3.5 from its centre is covered, 7 is not.
    EXPECT_GT(d.alpha({103.5, 100}), 200);
    EXPECT_EQ(d.alpha({107, 100}), 0);
}

TEST(AnnotationDrawing, OpacityAppliesToTheWholeAnnotationUniformly)
{
    // A filled rectangle whose outline lies over its fill, and a pen stroke crossing
    // itself: at half opacity every painted pixel has the same strength.
    Annotation rect = shape(Tool::rect, {40, 40}, {160, 160}, 7);
    rect.fill = 2;
    rect.opacity = 0.5;
    const Drawn r = draw(rect);
    EXPECT_NEAR(r.alpha({100, 100}), 128, 1);
    // The probe on the edge lies where fill and outline overlap. Were each painted at half opacity
    // by itself, the overlap would reach about 191 instead of 128.
    EXPECT_EQ(r.alpha({40, 100}), r.alpha({100, 100}));

    Annotation pen(Tool::pen, red, 8, 1);
    pen.points = {{20, 100}, {180, 100}, {100, 180}, {100, 20}};
    pen.opacity = 0.5;
    const Drawn p = draw(pen);
    EXPECT_NEAR(p.alpha({100, 100}), 128, 1); // the crossing
    EXPECT_EQ(p.alpha({60, 100}), p.alpha({100, 100}));

    // 0.99 and above draw at full strength without a layer.
    pen.opacity = 0.995;
    // With the opacity applied, 0.995 * 255 would give about 254; a full 255 shows that it is
    // skipped.
    EXPECT_EQ(draw(pen).alpha({60, 100}), 255);
}

TEST(AnnotationDrawing, TextIsRenderedOnceAndRedrawnFromItsBitmap)
{
    Annotation text(Tool::text, red, 4, 1);
    text.text = QStringLiteral("Hi 你好");
    text.points = {{20, 150}};
    const Drawn first = draw(text, 2);
    ASSERT_TRUE(text.cachedTextImage());
    // The cache key of a QImage identifies its contents, so an equal key later means the same
    // bitmap was used again and a different one means it was rendered anew.
    const qint64 bitmap = text.cachedTextImage()->cacheKey();
    const QRectF box = text.hitBox();
    // The bitmap has the device scale: about twice the box (the padding may stay empty,
    // strokes reach a little beyond the glyphs).
    const qreal p = TextRender::padding(text.style, 26);
    EXPECT_GE(text.cachedTextImage()->width(), int(2 * (box.width() - 2 * p)));
    EXPECT_LE(text.cachedTextImage()->width(), int(std::ceil(2 * (box.width() + 0.2 * 26))));

    // Moving keeps the bitmap; the pixels move with the text.
    text.offset({10, -20});
    const Drawn moved = draw(text, 2);
    EXPECT_EQ(text.cachedTextImage()->cacheKey(), bitmap);
    int same = 0, painted = 0;
    for (int y = 0; y < 400; y += 2)
        for (int x = 0; x < 360; x += 2) {
            const QRgb before = first.image.pixel(x, y);
            if (qAlpha(before) == 0)
                continue;
            ++painted;
            // At scale 2 the offset (10, -20) is 20 pixels to the right and, because y points up,
            // 40 rows down.
            same += moved.image.pixel(x + 20, y + 40) == before ? 1 : 0;
        }
    // Guards the comparison below, which would also succeed if nothing had been painted.
    EXPECT_GT(painted, 100);
    EXPECT_EQ(same, painted);

    // Another colour, or another scale, renders a new bitmap.
    text.color = Palette::colors()[3];
    // This draw keeps scale 2, so the colour alone forces the new bitmap; the next one keeps the
    // colour and changes only the scale.
    draw(text, 2);
    EXPECT_NE(text.cachedTextImage()->cacheKey(), bitmap);
    const qint64 blue = text.cachedTextImage()->cacheKey();
    draw(text, 1);
    EXPECT_NE(text.cachedTextImage()->cacheKey(), blue);

    // The same text drawn straight as vectors looks the same as from the bitmap.
    Annotation direct(Tool::text, red, 4, 1);
    direct.text = text.text;
    direct.points = {{20, 150}};
    QImage vectors = blank(400, 400);
    {
        gfx::Context ctx(vectors, 2);
        // Uses the original colour and position, because the result is compared with the first
        // drawing, made before the text was moved and recoloured.
        TextRender::draw(direct.text, direct.font(), red, direct.style, direct.start(), ctx);
    }
    // The bitmap may land up to a pixel off the vector drawing's subpixel position: every
    // pixel must match one of its neighbours in the other drawing.
    int mismatched = 0;
    // The outermost pixels are left out so that each tested pixel has all eight neighbours.
    for (int y = 1; y < 399; ++y)
        for (int x = 1; x < 399; ++x) {
            const int a = qAlpha(first.image.pixel(x, y));
            int low = 255, high = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    low = std::min(low, qAlpha(vectors.pixel(x + dx, y + dy)));
                    high = std::max(high, qAlpha(vectors.pixel(x + dx, y + dy)));
                }
            // A pixel counts as wrong only if its alpha leaves the range of the 3 × 3 block by
            // more than 8. This accepts a shift of up to one pixel but not missing or extra
            // strokes.
            mismatched += a < low - 8 || a > high + 8;
        }
    EXPECT_EQ(mismatched, 0);
}

TEST(AnnotationDrawing, HugeTextIsDrawnAsVectors)
{
    // At 3000 points the bitmap would pass 40 million pixels at scale 2.
    Annotation text(Tool::text, red, 4, 1);
    text.text = QStringLiteral("I");
    text.fontSize = 3000;
    text.style = TextStyle::plain;
    text.points = {{-600, 2600}}; // the stem of the I crosses the image
    const Drawn d = draw(text, 2);
    // No bitmap is kept above the size limit, so the painted pixels counted below must come from
    // direct drawing.
    EXPECT_FALSE(text.cachedTextImage());
    int painted = 0;
    for (int y = 0; y < 400; y += 10)
        for (int x = 0; x < 400; x += 10)
            painted += qAlpha(d.image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(painted, 0);
}

TEST(Badges, DigitFontsAndContrast)
{
    // One digit is enlarged by 1.2, from 14 to 16.8. Two characters keep the base size, and so
    // does -1.
    EXPECT_DOUBLE_EQ(Annotation::digitFont(7, 14).pointSizeF(), 16.8);
    EXPECT_DOUBLE_EQ(Annotation::digitFont(12, 14).pointSizeF(), 14);
    EXPECT_DOUBLE_EQ(Annotation::digitFont(-1, 14).pointSizeF(), 14);

    // Light badges get near-black digits, dark ones white digits.
    struct Case {
        QColor color;
        bool darkDigits;
    };
    for (const Case &c :
         {Case{Palette::colors()[1], true}, Case{Palette::colors()[6], true}, Case{red, false}}) {
        Annotation badge(Tool::number, c.color, 30, 1);
        badge.number = 8;
        badge.points = {{100, 100}};
        const Drawn d = draw(badge);
        int dark = 0, white = 0;
        // The window stays inside the disc: its corners are about 25 from the centre and the
        // radius is 30. Transparent pixels have lightness 0 and would be counted as dark digits.
        for (int y = 80; y < 120; ++y)
            for (int x = 85; x < 115; ++x) {
                const QColor p = d.image.pixelColor(x, y);
                dark += p.lightness() < 50 ? 1 : 0;
                white += p.lightness() > 250 ? 1 : 0;
            }
        if (c.darkDigits) {
            EXPECT_GT(dark, 30) << c.color.name().toStdString();
        } else {
            EXPECT_EQ(dark, 0);
            EXPECT_GT(white, 30);
        }
    }
}

TEST(Badges, EachStyleHasItsShape)
{
    // Radius 20 at (100, 100); the number 1 keeps the probes clear of the digit.
    const qreal r = 20;
    struct Case {
        NumberStyle style;
        QPointF probe;
        int minAlpha, maxAlpha;
        const char *what;
    };
    // Smaller y is further down, so the shadow is probed at 100 - 21.5. The corner probe is 1.06 r
    // from the centre, outside a disc but inside a square. The halo's range surrounds 0.28 * 255,
    // about 71. Limits other than 0 and 255 leave room for soft edges.
    const Case cases[] = {
        {NumberStyle::solid, {100 + 0.6 * r, 100}, 255, 255, "disc"},
        {NumberStyle::solid, {100 + 0.75 * r, 100 + 0.75 * r}, 0, 40, "no square corner"},
        {NumberStyle::solid, {100, 100 - r - 1.5}, 1, 160, "shadow below"},
        {NumberStyle::square, {100 + 0.75 * r, 100 + 0.75 * r}, 255, 255, "square corner"},
        {NumberStyle::pin, {100, 100 - 0.8 * r}, 200, 255, "tip"},
        {NumberStyle::pin, {100, 100 + 1.75 * r}, 200, 255, "head top"},
        {NumberStyle::pin, {100 + 0.8 * r, 100 - 0.5 * r}, 0, 60, "beside the tip"},
        {NumberStyle::glow, {100 + 1.3 * r, 100}, 65, 78, "halo at 0.28"},
        {NumberStyle::glow, {100 + 1.5 * r, 100}, 0, 0, "beyond the halo"},
    };
    for (const Case &c : cases) {
        Annotation badge(Tool::number, red, r, 1);
        badge.number = 1;
        badge.numberStyle = c.style;
        badge.points = {{100, 100}};
        const int alpha = draw(badge).alpha(c.probe);
        EXPECT_GE(alpha, c.minAlpha) << c.what;
        EXPECT_LE(alpha, c.maxAlpha) << c.what;
    }
    // The outline badge is white inside with a coloured ring.
    Annotation outline(Tool::number, red, r, 1);
    outline.number = 1;
    outline.numberStyle = NumberStyle::outline;
    outline.points = {{100, 100}};
    const Drawn d = draw(outline);
    EXPECT_EQ(d.at({100 + 0.6 * r, 100}), QColor(Qt::white));
    // The ring is met 17.6 from the centre, while the probe above, at 12, is still in the white
    // inside.
    EXPECT_EQ(d.at({100 + 0.88 * r, 100}).rgb(), red.rgb());
}

TEST(Mosaic, RevealsThePixellatedCopyOnlyUnderTheBrush)
{
    QImage shot(200, 200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            shot.setPixel(x, y, qRgb(x, y, (x * y) % 256));
    const QImage cells = gfx::pixellate(shot, 10);

    Annotation brush(Tool::mosaic, red, 24, 1);
    brush.points = {{20, 100}, {100, 100}, {180, 100}};
    QImage image = shot;
    {
        // The brush needs both the pixellated copy and the rectangle, in points, that the copy
        // covers.
        gfx::Context ctx(image);
        brush.draw(ctx, &cells, QRectF(0, 0, 200, 200));
    }
    // Along the brush the image is the cell copy, uniform per cell; away from it unchanged.
    for (int x = 25; x < 175; ++x) {
        ASSERT_EQ(image.pixel(x, 100), cells.pixel(x, 100)) << x;
        ASSERT_EQ(image.pixel(x, 95), cells.pixel(x, 95)) << x;
    }
    // Opposite corners of one 10-pixel cell must have the same colour.
    EXPECT_EQ(image.pixel(50, 91), image.pixel(59, 99));
    for (int x = 0; x < 200; ++x) {
        // A width of 24 reaches 12 to each side of row 100, so rows 80 and 120 lie outside the
        // brush.
        ASSERT_EQ(image.pixel(x, 80), shot.pixel(x, 80)) << x;
        ASSERT_EQ(image.pixel(x, 120), shot.pixel(x, 120)) << x;
    }

    // Without the copy the brush draws nothing.
    QImage untouched = shot;
    {
        gfx::Context ctx(untouched);
        brush.draw(ctx);
    }
    EXPECT_EQ(untouched, shot);
}

TEST(AnnotationBitmaps, CopiesMatchTheDirectDrawing)
{
    // Shapes, strokes and badges are kept as device bitmaps; what they copy must look
    // like drawing them straight, over a background and at a fractional position.
    QImage shot(400, 400, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            shot.setPixel(x, y, qRgb(x / 2, y / 2, 90));
    const QImage cells = gfx::pixellate(shot, 20);
    std::vector<Annotation> list;
    auto add = [&](Tool tool, QList<QPointF> points, auto &&setup) {
        Annotation a(tool, red, 4, 77);
        a.points = std::move(points);
        setup(a);
        // The setup has to run first, because the list receives a copy.
        list.push_back(a);
    };
    add(Tool::rect, {{10.3, 20.6}, {90.2, 70.1}}, [](Annotation &a) { a.fill = 1; });
    add(Tool::ellipse, {{100, 20}, {180, 90}}, [](Annotation &a) { a.sketch = true; });
    add(Tool::arrow, {{10, 100}, {120, 160}}, [](Annotation &) {});
    add(Tool::arrow, {{130, 100}, {190, 180}},
        [](Annotation &a) { a.arrowHead = ArrowHead::triangle; });
    add(Tool::pen, {{20, 180}, {40, 150}, {70, 170}, {90, 130}},
        [](Annotation &a) { a.opacity = 0.5; });
    add(Tool::number, {{150, 150}}, [](Annotation &a) {
        a.width = 14;
        a.number = 3;
        a.numberStyle = NumberStyle::pin;
    });
    add(Tool::mosaic, {{20, 40}, {180, 40}}, [](Annotation &a) { a.width = 24; });

    auto render = [&](bool bitmaps) {
        // The switch belongs to the class, not to one annotation, and render leaves it as set; the
        // test therefore ends by turning it on.
        Annotation::setBitmapCaching(bitmaps);
        QImage image = shot;
        gfx::Context ctx(image, 2);
        // At scale 2 this shifts by 0.5 and 0.8 pixels, so the shapes do not sit on whole pixels.
        ctx.translate(0.25, 0.4);
        for (Annotation &a : list)
            a.draw(ctx, &cells, QRectF(0, 0, 200, 200));
        return image;
    };
    // The order matters: the direct drawing comes while no bitmaps exist, the second pass creates
    // them and the third reuses them.
    const QImage direct = render(false);
    const QImage copied = render(true);
    const QImage again = render(true); // from the kept bitmaps
    Annotation::setBitmapCaching(true);
    EXPECT_EQ(copied, again);
    int worst = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const QRgb a = direct.pixel(x, y);
            const QRgb b = copied.pixel(x, y);
            // The background is opaque, so comparing red, green and blue is enough. A difference
            // of up to 2 steps in 255 is accepted between copied and direct drawing.
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 2);
    for (const Annotation &a : list)
        EXPECT_TRUE(a.cachedImage()) << int(a.tool);
}

TEST(AnnotationBitmaps, AnyChangeDrawsAfresh)
{
    Annotation a = shape(Tool::ellipse, {40, 40}, {120, 90});
    QImage image = blank(200, 200);
    auto drawOnce = [&](qreal scale = 1) {
        image.fill(Qt::transparent);
        gfx::Context ctx(image, scale);
        a.draw(ctx);
        // Returns 0 when no bitmap was kept, so the key tells both whether there is one and which
        // it is.
        return a.cachedImage() ? a.cachedImage()->cacheKey() : 0;
    };
    const qint64 first = drawOnce();
    EXPECT_EQ(drawOnce(), first);
    a.color = Palette::colors()[3];
    const qint64 recoloured = drawOnce();
    EXPECT_NE(recoloured, first);
    // Half a point is half a pixel at this scale, so the edges fall differently on the pixels and
    // the old bitmap cannot be copied.
    a.offset({0.5, 0});
    const qint64 moved = drawOnce();
    EXPECT_NE(moved, recoloured);
    EXPECT_NE(drawOnce(0.5), moved); // another device transform
    // Drawn a second time at the same scale, so this is the key of the kept bitmap; the image now
    // also holds the drawing that the shifted view is compared with.
    const qint64 half = drawOnce(0.5);

    // Moving the whole view by whole pixels keeps the bitmap; the pixels move along.
    QImage shifted = blank(200, 200);
    {
        gfx::Context ctx(shifted, 0.5);
        ctx.translate(6, -4); // 3 pixels right, 2 down
        a.draw(ctx);
    }
    EXPECT_EQ(a.cachedImage()->cacheKey(), half);
    // The shift of 3 and 2 pixels is taken out by the copy's origin; 190 pixels keep both areas
    // inside the 200-pixel images.
    EXPECT_EQ(shifted.copy(3, 2, 190, 190), image.copy(0, 0, 190, 190));
    a.sketch = true;
    EXPECT_NE(drawOnce(), moved);

    // A context with its own shadow or transparency draws straight.
    gfx::Context ctx(image);
    ctx.setAlpha(0.5);
    a.draw(ctx);
    // The preceding draw had left a bitmap, so its absence shows that drawing straight also drops
    // the one kept before.
    EXPECT_FALSE(a.cachedImage());
}

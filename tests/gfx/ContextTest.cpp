#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace vistrel::gfx;

namespace {

constexpr qreal pi = std::numbers::pi;

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Alpha of the image pixel at (x, y), counted from the top left as images are.
int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

QColor colorAt(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

TEST(GfxContext, UserSpaceStartsAtTheBottomLeftInPoints)
{
    struct Case {
        qreal scale;
        QPoint inside;  // image pixels
        QPoint outside; // image pixels
    };
    // A 10 × 10 point square at the origin lands in the bottom-left corner, scale pixels per
    // point.
    for (const Case &c : {Case{1, {5, 45}, {5, 35}}, Case{2, {19, 81}, {21, 79}}}) {
        QImage image = blank(int(100 * c.scale), int(50 * c.scale));
        {
            Context ctx(image, c.scale);
            ctx.setFillColor(Qt::red);
            ctx.fillRect(QRectF(0, 0, 10, 10));
            EXPECT_DOUBLE_EQ(ctx.ctm().m11(), c.scale);
            EXPECT_DOUBLE_EQ(ctx.ctm().m22(), -c.scale);
        }
        EXPECT_EQ(colorAt(image, c.inside.x(), c.inside.y()), QColor(Qt::red)) << c.scale;
        EXPECT_EQ(alphaAt(image, c.outside.x(), c.outside.y()), 0) << c.scale;
    }
}

TEST(GfxContext, StrokesDefaultToButtCapsAndMiterJoinsWithLimitTen)
{
    QImage image = blank(100, 50);
    {
        Context ctx(image);
        ctx.setLineWidth(10);
        ctx.strokeLine({20, 25}, {80, 25});
    }
    // A butt cap ends exactly at the end points; a square cap would reach 5 further.
    EXPECT_EQ(alphaAt(image, 22, 25), 255);
    EXPECT_EQ(alphaAt(image, 17, 25), 0);
    EXPECT_EQ(alphaAt(image, 83, 25), 0);

    // Two legs meeting at a sharp angle: the miter's length over the line width is
    // 1 / sin(angle / 2). Below the limit of 10 the join is pointed, above it bevelled.
    for (qreal ratio : {8.0, 9.5, 10.5, 12.0}) {
        QImage v = blank(200, 200);
        const qreal half = std::asin(1 / ratio); // half the angle between the legs
        const QPointF vertex(100, 60);
        {
            Context ctx(v);
            ctx.setLineWidth(4);
            QPainterPath path(vertex + 120 * QPointF(-std::sin(half), std::cos(half)));
            path.lineTo(vertex);
            path.lineTo(vertex + 120 * QPointF(std::sin(half), std::cos(half)));
            ctx.strokePath(path);
        }
        // 10 points beyond the vertex, away from the legs: inside a miter of 2 × ratio
        // points, far outside a bevel.
        const QPointF probe = flipY(vertex - QPointF(0, 10), 200);
        const bool pointed = alphaAt(v, int(probe.x()), int(probe.y())) > 128;
        EXPECT_EQ(pointed, ratio < 10) << ratio;
    }
}

TEST(GfxContext, FillsUseNonZeroWindingUnlessAskedOtherwise)
{
    QPainterPath twice;
    twice.addRect(10, 10, 40, 40);
    twice.addRect(20, 20, 20, 20); // same direction: winding 2 inside
    for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
        QImage image = blank(60, 60);
        {
            Context ctx(image);
            ctx.fillPath(twice, rule);
        }
        EXPECT_EQ(alphaAt(image, 15, 15), 255);
        EXPECT_EQ(alphaAt(image, 30, 30), rule == FillRule::NonZero ? 255 : 0);
    }
}

TEST(GfxContext, EdgesAreAntialiased)
{
    QImage image = blank(40, 40);
    {
        Context ctx(image);
        ctx.fillRect(QRectF(10.5, 10, 20, 20));
    }
    EXPECT_GT(alphaAt(image, 10, 20), 64);
    EXPECT_LT(alphaAt(image, 10, 20), 192);
}

TEST(GfxGeometry, ArcSweepFollowsCoreGraphicsDirections)
{
    struct Case {
        qreal start, end;
        bool clockwise;
        qreal sweep;
    };
    const Case cases[] = {
        {0, pi / 2, false, pi / 2},            // counter-clockwise, short way
        {0, pi / 2, true, -(2 * pi - pi / 2)}, // clockwise, the long way round
        {pi / 2, 0, true, -pi / 2},            // clockwise, short way
        {0, 3 * pi, false, 2 * pi},            // a full turn or more: whole circle
        {0, -2 * pi, true, -2 * pi},           // the same clockwise
        {-pi / 2 - 0.75, -pi / 2 + 0.75, true, -(2 * pi - 1.5)}, // the badge pin's head
        {1, 1, false, 0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(arcSweep(c.start, c.end, c.clockwise), c.sweep, 1e-12)
            << c.start << " " << c.end << " " << c.clockwise;
}

TEST(GfxGeometry, ArcsTurnCounterClockwiseInYUpSpace)
{
    // A quarter arc from 0 to π/2 around (50, 50) counter-clockwise passes the upper right
    // (45°); clockwise it goes round through the bottom (−90°) instead.
    for (bool clockwise : {false, true}) {
        QImage image = blank(100, 100);
        QPainterPath path;
        addArc(path, {50, 50}, 30, 0, pi / 2, clockwise);
        EXPECT_NEAR(path.pointAtPercent(0).x(), 80, 1e-9);
        EXPECT_NEAR(path.pointAtPercent(0).y(), 50, 1e-9);
        EXPECT_NEAR(path.currentPosition().x(), 50, 1e-6);
        EXPECT_NEAR(path.currentPosition().y(), 80, 1e-6);
        {
            Context ctx(image);
            ctx.setLineWidth(4);
            ctx.strokePath(path);
        }
        const QPointF upperRight =
            flipY(QPointF(50, 50) + 30 * QPointF(std::cos(pi / 4), std::sin(pi / 4)), 100);
        const QPointF bottom = flipY(QPointF(50, 20), 100);
        EXPECT_EQ(alphaAt(image, int(upperRight.x()), int(upperRight.y())) > 128, !clockwise);
        EXPECT_EQ(alphaAt(image, int(bottom.x()), int(bottom.y())) > 128, clockwise);
    }
}

TEST(GfxContext, ImagesAreDrawnUpright)
{
    QImage source(2, 2, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::blue);
    source.setPixelColor(0, 0, Qt::red); // top left
    for (qreal scale : {1.0, 2.0}) {
        QImage image = blank(int(40 * scale), int(40 * scale));
        {
            Context ctx(image, scale);
            ctx.setImageSmoothing(false);
            ctx.drawImage(QRectF(0, 0, 20, 20), source);
        }
        const int s = int(scale);
        // The rectangle is the bottom-left 20 × 20 points; its top-left quarter is red.
        EXPECT_EQ(colorAt(image, 5 * s, 25 * s), QColor(Qt::red)) << scale;
        EXPECT_EQ(colorAt(image, 15 * s, 25 * s), QColor(Qt::blue)) << scale;
        EXPECT_EQ(colorAt(image, 5 * s, 35 * s), QColor(Qt::blue)) << scale;
        EXPECT_EQ(alphaAt(image, 5 * s, 15 * s), 0) << scale;
    }
}

TEST(GfxGeometry, GlyphOutlinesStandUprightOnTheBaseline)
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QRawFont raw = QRawFont::fromFont(font);
    raw.setPixelSize(100);
    ASSERT_TRUE(raw.isValid());
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("T"));
    ASSERT_EQ(glyphs.size(), 1);
    const QPainterPath t = uprightGlyphPath(raw, glyphs[0], {10, 20});
    const QRectF box = t.boundingRect();
    // The letter rises above the baseline (y = 20) and its bar is at the top.
    EXPECT_NEAR(box.bottom() - box.height(), 20, 1.5);
    EXPECT_GT(box.top() + box.height(), 80);
    EXPECT_TRUE(t.contains(QPointF(box.left() + 2, box.bottom() - 2)));
    EXPECT_FALSE(t.contains(QPointF(box.left() + 2, box.top() + 2)));
}

TEST(GfxContext, ShadowsAreMeasuredInDevicePixels)
{
    // The offset and blur stay in pixels whatever the transform: at scale 2 and a further
    // user scale of 3, a shadow offset by (0, −10) still falls 10 pixels lower.
    QImage image = blank(200, 200);
    {
        Context ctx(image, 2);
        ctx.scaleBy(3, 3);
        ctx.setShadow({0, -10}, 0, QColor(0, 0, 255));
        ctx.setFillColor(Qt::red);
        ctx.fillRect(QRectF(5, 10, 10, 10)); // pixels x 30…90, y 80…140 from the top
    }
    EXPECT_EQ(colorAt(image, 60, 100), QColor(Qt::red));
    EXPECT_EQ(colorAt(image, 60, 145), QColor(Qt::blue)); // below the shape: only the shadow
    EXPECT_EQ(alphaAt(image, 60, 152), 0);
    EXPECT_EQ(alphaAt(image, 60, 75), 0);

    QImage soft = blank(100, 100);
    {
        Context ctx(soft);
        ctx.setShadow({0, -20}, 12, QColor(0, 0, 0, 255));
        ctx.fillRect(QRectF(30, 50, 40, 30)); // image y 20…50
    }
    // Blurred: the shadow fades out over several pixels around its edge (y 70).
    EXPECT_GT(alphaAt(soft, 50, 55), 245);
    EXPECT_GT(alphaAt(soft, 50, 70), 64);
    EXPECT_LT(alphaAt(soft, 50, 70), 192);
    EXPECT_EQ(alphaAt(soft, 50, 90), 0);

    // Cleared again, the next shape casts nothing.
    QImage cleared = blank(40, 40);
    {
        Context ctx(cleared);
        ctx.setShadow({0, -10}, 0, Qt::black);
        ctx.clearShadow();
        ctx.fillRect(QRectF(10, 20, 10, 10));
    }
    EXPECT_EQ(alphaAt(cleared, 15, 25), 0);
}

TEST(GfxContext, TransparencyLayerKeepsSelfOverlapUniform)
{
    auto draw = [](bool layer) {
        QImage image = blank(100, 40);
        Context ctx(image);
        ctx.setAlpha(0.5);
        if (layer)
            ctx.beginTransparencyLayer();
        ctx.setFillColor(Qt::red);
        ctx.fillRect(QRectF(10, 10, 50, 20));
        ctx.fillRect(QRectF(40, 10, 50, 20));
        if (layer)
            ctx.endTransparencyLayer();
        return image;
    };
    const QImage layered = draw(true);
    EXPECT_NEAR(alphaAt(layered, 20, 20), 128, 1);
    EXPECT_EQ(alphaAt(layered, 50, 20), alphaAt(layered, 20, 20)); // overlap
    EXPECT_EQ(alphaAt(layered, 80, 20), alphaAt(layered, 20, 20));
    EXPECT_EQ(alphaAt(layered, 95, 20), 0);

    // Without the layer the overlap is visibly darker: the layer is what makes it uniform.
    const QImage plain = draw(false);
    EXPECT_GT(alphaAt(plain, 50, 20), alphaAt(plain, 20, 20) + 40);
}

TEST(GfxContext, LayerCompositesWithTheStateOfItsBeginning)
{
    // The shadow set before the layer falls once behind the layer's whole content; inside
    // the layer nothing casts a shadow by itself.
    QImage image = blank(100, 60);
    {
        Context ctx(image);
        ctx.setShadow({0, -10}, 0, QColor(0, 0, 255));
        ctx.beginTransparencyLayer(QRectF(0, 0, 100, 60));
        EXPECT_FALSE(ctx.shadow().has_value());
        EXPECT_DOUBLE_EQ(ctx.alpha(), 1);
        ctx.setFillColor(Qt::red);
        ctx.fillRect(QRectF(10, 30, 30, 20));
        ctx.fillRect(QRectF(30, 30, 30, 20));
        ctx.endTransparencyLayer();
        EXPECT_TRUE(ctx.shadow().has_value());
    }
    EXPECT_EQ(colorAt(image, 35, 20), QColor(Qt::red));
    EXPECT_EQ(colorAt(image, 35, 35), QColor(Qt::blue));
    EXPECT_EQ(alphaAt(image, 35, 45), 0);

    // A layer bounded by a rectangle shows nothing outside it.
    QImage bounded = blank(60, 60);
    {
        Context ctx(bounded);
        ctx.beginTransparencyLayer(QRectF(0, 0, 30, 60));
        ctx.fillRect(QRectF(0, 0, 60, 60));
        ctx.endTransparencyLayer();
    }
    EXPECT_EQ(alphaAt(bounded, 10, 30), 255);
    EXPECT_EQ(alphaAt(bounded, 50, 30), 0);
}

TEST(GfxContext, SaveAndRestoreCoverSettingsTransformAndClip)
{
    QImage image = blank(100, 100);
    {
        Context ctx(image);
        ctx.setFillColor(Qt::red);
        ctx.save();
        ctx.setFillColor(Qt::blue);
        ctx.translate(50, 50);
        ctx.clipToRect(QRectF(0, 0, 10, 10));
        ctx.fillRect(QRectF(-50, -50, 100, 100)); // only the clip shows
        ctx.restore();
        EXPECT_EQ(ctx.fillColor(), QColor(Qt::red));
        ctx.fillRect(QRectF(0, 0, 10, 10));
        ctx.restore(); // unbalanced: ignored
    }
    EXPECT_EQ(colorAt(image, 55, 45), QColor(Qt::blue));
    EXPECT_EQ(alphaAt(image, 45, 45), 0);
    EXPECT_EQ(alphaAt(image, 65, 45), 0);
    EXPECT_EQ(colorAt(image, 5, 95), QColor(Qt::red));
}

TEST(GfxContext, LinearGradientsStopAtTheirEndsUnlessExtended)
{
    const QGradientStops stops{{0, Qt::red}, {1, Qt::blue}};
    for (bool extend : {false, true}) {
        QImage image = blank(200, 20);
        {
            Context ctx(image);
            ctx.drawLinearGradient({0, 0}, {100, 0}, stops, false, extend);
        }
        const QColor start = colorAt(image, 2, 10);
        const QColor end = colorAt(image, 98, 10);
        EXPECT_GT(start.red(), 240);
        EXPECT_LT(start.blue(), 15);
        EXPECT_GT(end.blue(), 240);
        EXPECT_NEAR(colorAt(image, 50, 10).red(), 128, 3);
        if (extend)
            EXPECT_EQ(colorAt(image, 150, 10), QColor(Qt::blue));
        else
            EXPECT_EQ(alphaAt(image, 150, 10), 0);
    }

    // The gradient fills only the clip.
    QImage clipped = blank(100, 100);
    {
        Context ctx(clipped);
        ctx.clip(ellipsePath(QRectF(25, 25, 50, 50)));
        ctx.drawLinearGradient({0, 100}, {100, 0}, stops, true, true);
    }
    EXPECT_EQ(alphaAt(clipped, 50, 50), 255);
    EXPECT_EQ(alphaAt(clipped, 5, 5), 0);
}

TEST(GfxContext, DrawsOverAWidgetAndOverABorrowedPainter)
{
    class Probe : public QWidget {
    public:
        void paintEvent(QPaintEvent *) override
        {
            Context ctx(this);
            ctx.setFillColor(Qt::green);
            ctx.fillRect(QRectF(0, 0, 10, 10));
        }
    };
    Probe widget;
    widget.resize(50, 30);
    QImage image = blank(50, 30);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(colorAt(image, 5, 25), QColor(Qt::green));
    EXPECT_EQ(alphaAt(image, 5, 5), 0);

    // A painter the caller already uses: the flip is about the given height, and the
    // painter's own state comes back afterwards.
    QImage shared = blank(60, 60);
    QPainter painter(&shared);
    painter.translate(20, 0);
    painter.setBrush(Qt::yellow);
    {
        Context ctx(painter, 40);
        ctx.setFillColor(Qt::red);
        ctx.fillRect(QRectF(0, 0, 10, 10)); // y-up 0…10 over a 40 high space: pixels y 30…40
    }
    EXPECT_EQ(painter.brush().color(), QColor(Qt::yellow));
    EXPECT_EQ(painter.worldTransform(), QTransform::fromTranslate(20, 0));
    painter.end();
    EXPECT_EQ(colorAt(shared, 25, 35), QColor(Qt::red));
    EXPECT_EQ(alphaAt(shared, 5, 35), 0);
}

TEST(GfxContext, DrawQtGivesATopLeftSpaceInsideARectangle)
{
    QImage image = blank(40, 40);
    {
        Context ctx(image);
        ctx.drawQt(QRectF(10, 10, 20, 20), [](QPainter &p) {
            p.fillRect(QRectF(0, 0, 5, 5), Qt::red); // the rectangle's top-left corner
        });
    }
    EXPECT_EQ(colorAt(image, 12, 12), QColor(Qt::red));
    EXPECT_EQ(alphaAt(image, 12, 27), 0);
}

TEST(GfxContext, ImagesCoveringTheirPixelsAreCopiedExactly)
{
    QImage source(16, 10, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            source.setPixel(x, y, qRgba(x * 15, y * 25, 7, 255));
    // 8 × 5 points at scale 2 are exactly the image's pixels: copied at the nearest whole
    // pixel (x 20.6 → 21, top y 100 − 2 × 15.2 → 70), not resampled.
    QImage image = blank(100, 100);
    {
        Context ctx(image, 2);
        ctx.drawImage(QRectF(10.3, 10.2, 8, 5), source);
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(image.pixel(21 + x, 70 + y), source.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(alphaAt(image, 20, 75), 0);
    EXPECT_EQ(alphaAt(image, 37, 75), 0);

    // A device copy honours the clip; deviceRect reports the pixels a rectangle touches.
    QImage clipped = blank(100, 100);
    {
        Context ctx(clipped, 2);
        EXPECT_EQ(ctx.deviceRect(QRectF(10.3, 10.2, 8, 5)), QRect(20, 69, 17, 11));
        EXPECT_EQ(ctx.deviceRect(QRectF(-10, -10, 20, 20)), QRect(0, 80, 20, 20));
        ctx.clipToRect(QRectF(0, 0, 14, 50));
        ctx.drawDeviceImage(QPoint(20, 10), source);
    }
    EXPECT_EQ(clipped.pixel(27, 12), source.pixel(7, 2));
    EXPECT_EQ(alphaAt(clipped, 29, 12), 0);
}

TEST(GfxContext, AnExplicitTransformDrawsAsAnotherContextWould)
{
    QImage whole = blank(60, 60);
    QImage part = blank(20, 20);
    {
        Context a(whole, 2);
        a.translate(3, 4);
        Context b(part, a.ctm() * QTransform::fromTranslate(-30, -20));
        EXPECT_EQ(b.ctm(), a.ctm() * QTransform::fromTranslate(-30, -20));
        for (Context *ctx : {&a, &b}) {
            ctx->setFillColor(Qt::red);
            ctx->fillEllipse(QRectF(10, 10, 8, 8));
        }
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(part.pixel(x, y), whole.pixel(x + 30, y + 20));
}

TEST(GfxContext, UnusableGeometryDrawsNothing)
{
    // Infinite or huge coordinates, shadows and layers must neither crash nor allocate
    // without bound; they simply draw nothing.
    QImage image = blank(50, 50);
    {
        Context ctx(image);
        const qreal inf = std::numeric_limits<qreal>::infinity();
        EXPECT_TRUE(ctx.deviceRect(QRectF(0, 0, inf, 10)).isEmpty());
        EXPECT_TRUE(ctx.deviceRect(QRectF(1e300, 0, 10, 10)).isEmpty());
        ctx.setShadow({1e12, 0}, 1e12, Qt::black);
        ctx.fillRect(QRectF(10, 10, 10, 10));
        ctx.clearShadow();
        ctx.beginTransparencyLayer(QRectF(-inf, 0, inf, inf));
        ctx.fillRect(QRectF(0, 0, 50, 50));
        ctx.endTransparencyLayer();
        ctx.drawImage(QRectF(1e300, 0, 1, 1), image);
    }
    EXPECT_EQ(alphaAt(image, 15, 35), 255); // the shape itself still drew
    EXPECT_EQ(alphaAt(image, 45, 5), 0);
}

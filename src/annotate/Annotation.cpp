/*
 * Turns one annotation's points and settings into outlines, hit tests and pixels. draw compares a
 * key of the current settings with the one stored beside the kept bitmap; on a mismatch it runs
 * drawDirect into an offscreen image, trims that and copies it to the target. drawDirect sets the
 * common pen state and then hands over to Sketch, ArrowHeads or the routine for the tool, while
 * text keeps a separate bitmap inside drawText. Because the keys are compared at draw time,
 * callers may change the public fields without announcing it.
 */
#include "annotate/Annotation.h"

#include "annotate/Fonts.h"
#include "annotate/Sketch.h"
#include "annotate/TextRender.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <QFontDatabase>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vistrel {

namespace {

constexpr qreal pi = std::numbers::pi;
constexpr qreal barbAngle = 0.41887902047863906; // 24°
constexpr double textBitmapCap = 39'999'999;     // pixels
// Larger annotations are drawn straight each time rather than kept as a bitmap.
constexpr qint64 renderBitmapCap = 2'000'000; // pixels
bool bitmapCaching = true;

quint64 freshSeed()
{
    quint64 seed = 0;
    // Zero is drawn again because the constructor would turn it into 1.
    while (seed == 0)
        seed = QRandomGenerator::system()->generate64();
    return seed;
}

qreal length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

QPointF polar(qreal radius, qreal angle)
{
    return radius * QPointF(std::cos(angle), std::sin(angle));
}

QRectF circle(QPointF centre, qreal r)
{
    return {centre.x() - r, centre.y() - r, 2 * r, 2 * r};
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QColor grey(qreal white)
{
    return QColor::fromRgbF(float(white), float(white), float(white));
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect paintedBounds(const QImage &image)
{
    // Rows are read as 32-bit QRgb values, so the image must have a 32-bit format with alpha; both
    // callers pass premultiplied ARGB.
    const int w = image.width();
    const int h = image.height();
    auto rowEmpty = [&](int y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        return std::all_of(row, row + w, [](QRgb p) { return qAlpha(p) == 0; });
    };
    int top = 0;
    while (top < h && rowEmpty(top))
        ++top;
    if (top == h)
        return {};
    int bottom = h - 1;
    while (bottom > top && rowEmpty(bottom))
        --bottom;
    int left = w;
    int right = -1;
    // left can only shrink and right only grow, so a row is scanned just outside the range found
    // so far. Once left is 10, later rows look at columns 0 to 9 at most from that side.
    for (int y = top; y <= bottom; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int x = 0;
        while (x < left && qAlpha(row[x]) == 0)
            ++x;
        left = std::min(left, x);
        int r = w - 1;
        while (r > right && qAlpha(row[r]) == 0)
            --r;
        right = std::max(right, r);
    }
    // Both corners are inclusive: a single painted pixel at (3, 5) gives a 1 by 1 rectangle there.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QPainterPath diamondPath(const QRectF &b)
{
    const QPointF c = b.center();
    QPainterPath path({c.x(), b.bottom()});
    path.lineTo(b.right(), c.y());
    path.lineTo(c.x(), b.top());
    path.lineTo(b.left(), c.y());
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace

Annotation::Annotation(Tool tool, const QColor &color, qreal width)
    : Annotation(tool, color, width, freshSeed())
{
}

Annotation::Annotation(Tool tool, const QColor &color, qreal width, quint64 seed)
    : tool(tool), color(color), width(width), seed(seed == 0 ? 1 : seed)
{
}

AnnotationRef Annotation::make(Tool tool, const QColor &color, qreal width)
{
    return std::make_shared<Annotation>(tool, color, width);
}

QPointF Annotation::start() const
{
    return points.isEmpty() ? QPointF() : points.first();
}

QPointF Annotation::end() const
{
    return points.isEmpty() ? QPointF() : points.last();
}

QFont Annotation::font() const
{
    return Fonts::font(fontIndex, fontSize);
}

QRectF Annotation::bounds() const
{
    // Uses the first and last points alone, which suits dragged shapes; hitBox walks all the
    // points for freehand strokes. The drag direction does not matter: (10, 40) to (4, 50) gives
    // origin (4, 40) and size 6 by 10.
    if (points.isEmpty())
        return {};
    const QPointF s = start();
    const QPointF e = end();
    return {std::min(s.x(), e.x()), std::min(s.y(), e.y()), std::abs(e.x() - s.x()),
            std::abs(e.y() - s.y())};
}

QRectF Annotation::hitBox() const
{
    switch (tool) {
    case Tool::number: {
        const QPointF c = start();
        // The box has to hold what drawNumber paints: the glow's halo reaches 1.45 radii, and a
        // pin's head reaches 1.9 radii above the anchor. For width 10 a solid badge gets 20 by 20,
        // and a pin 20 by 29, from 10 below the anchor to 19 above.
        const qreal r = numberStyle == NumberStyle::glow ? width * 1.5 : width;
        const qreal h = numberStyle == NumberStyle::pin ? width * 1.9 : r;
        return {c.x() - r, c.y() - r, 2 * r, h + r};
    }
    case Tool::text:
        return TextRender::box(text, font(), style, start());
    default: {
        if (points.isEmpty())
            return {};
        qreal minX = points.first().x(), maxX = minX;
        qreal minY = points.first().y(), maxY = minY;
        for (const QPointF &p : points) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        return QRectF(minX, minY, maxX - minX, maxY - minY).adjusted(-width, -width, width, width);
    }
    }
}

// The points are part of the render key, so moving a shape rebuilds its bitmap. The text key holds
// no position, so moved text reuses its bitmap.
void Annotation::offset(QPointF by)
{
    for (QPointF &p : points)
        p += by;
}

qreal Annotation::distance(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const qreal squared = QPointF::dotProduct(ab, ab);
    // Both ends coincide, so there is no direction to project on and the division below would be
    // by zero.
    if (squared == 0)
        return length(p - a);
    // t is the projection onto the segment, clamped to its ends. For p (12, 5) and the segment (0,
    // 0) to (10, 0), 1.2 becomes 1, so the distance is measured to (10, 0) and is about 5.4.
    const qreal t = std::clamp(QPointF::dotProduct(p - a, ab) / squared, qreal(0), qreal(1));
    return length(p - (a + t * ab));
}

bool Annotation::hit(QPointF p, qreal radius) const
{
    switch (tool) {
    case Tool::arrow:
    case Tool::line:
        return distance(p, start(), end()) <= radius + width;
    case Tool::pen:
    case Tool::mosaic:
        // A stroke is tested by its samples, not by the curve between them, with half the brush
        // width added as its thickness.
        return std::any_of(points.begin(), points.end(),
                           [&](QPointF q) { return length(q - p) <= radius + width * 0.5; });
    case Tool::none:
    case Tool::eraser:
        return false;
    case Tool::text:
    case Tool::number:
        return hitBox().adjusted(-radius, -radius, radius, radius).contains(p);
    case Tool::rect:
    case Tool::ellipse:
    case Tool::diamond: {
        const std::optional<QPainterPath> shape = shapePath();
        if (!shape)
            return false;
        // The inside counts only for a filled shape; an unfilled one is hit near its outline, so
        // marks within it stay reachable.
        if (fill > 0 && shape->contains(p))
            return true;
        // The band is centred on the outline, hence twice the radius: radius 6 and width 4 give a
        // band 16 wide, 8 on either side.
        return gfx::strokedOutline(*shape, 2 * radius + width, Qt::RoundCap, Qt::RoundJoin, 1)
            .contains(p);
    }
    }
    return false;
}

std::optional<QPainterPath> Annotation::shapePath() const
{
    const QRectF b = bounds();
    if (b.width() <= 1 || b.height() <= 1)
        return std::nullopt;
    switch (tool) {
    case Tool::diamond:
        return diamondPath(b);
    case Tool::ellipse:
        return gfx::ellipsePath(b);
    case Tool::rect:
        if (sketch)
            return gfx::roundedRectPath(b, Sketch::cornerRadius(b));
        // The same radii as the plain outline in drawDirect, so fill and outline share their
        // corners. A side under 6 lowers its radius to half: 4 by 40 gives 2 across and 3 down.
        return gfx::roundedRectPath(b, std::min(b.width() * 0.5, 3.0),
                                    std::min(b.height() * 0.5, 3.0));
    default:
        return std::nullopt;
    }
}

QPainterPath Annotation::smoothPath() const
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    if (points.size() == 1) {
        // A lone sample becomes a very short line, which the round cap turns into a dot.
        path.lineTo(points.first() + QPointF(0.1, 0));
        return path;
    }
    // Samples act as control points and the curves meet at the midpoints between them, where their
    // directions agree, so no corner shows. For (0, 0), (10, 0), (10, 10) the path runs to (5, 0),
    // bends around (10, 0) to (10, 5), and the closing line reaches (10, 10).
    for (qsizetype i = 1; i < points.size(); ++i)
        path.quadTo(points[i - 1], (points[i - 1] + points[i]) / 2);
    path.lineTo(points.last());
    return path;
}

QRectF Annotation::reach() const
{
    // Everything an annotation paints (strokes, heads, shadows, text margins) stays
    // within this distance of its hit box.
    const qreal pad = tool == Tool::text ? fontSize * 0.6 + 10 : 2 * width + 16 + (sketch ? 24 : 0);
    // draw sizes its offscreen bitmap from this, so paint beyond it would be cut off. At width 4
    // without sketch the pad is 24, on top of the 4 already in the hit box, while a solid arrow
    // head is at most 8.1 to either side.
    return hitBox().adjusted(-pad, -pad, pad, pad);
}

// tool and seed are absent because they are const in the annotation that owns the cache. A new
// field that changes the pixels must be added here and to the key built in draw, or a stale bitmap
// would be shown.
bool Annotation::RenderKey::operator==(const RenderKey &o) const
{
    // Exact comparisons: a bitmap is reused only for exactly the same drawing.
    auto same = [](const QTransform &a, const QTransform &b) {
        return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() &&
               a.m21() == b.m21() && a.m22() == b.m22() && a.m23() == b.m23() &&
               a.m31() == b.m31() && a.m32() == b.m32() && a.m33() == b.m33();
    };
    return color.rgba64() == o.color.rgba64() && width == o.width &&
           std::equal(points.begin(), points.end(), o.points.begin(), o.points.end(),
                      [](QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); }) &&
           number == o.number && numberStyle == o.numberStyle && sketch == o.sketch &&
           arrowHead == o.arrowHead && fill == o.fill && opacity == o.opacity && same(ctm, o.ctm) &&
           device == o.device && mosaic == o.mosaic && mosaicRect == o.mosaicRect;
}

void Annotation::setBitmapCaching(bool on)
{
    // Takes effect at the next draw, which also drops the kept bitmap when caching is off.
    bitmapCaching = on;
}

const QImage *Annotation::cachedImage() const
{
    // The image may itself be null, when the last drawing left no painted pixel. The pointer
    // refers into the cache, so a later draw can invalidate it.
    return m_renderCache ? &m_renderCache->image : nullptr;
}

void Annotation::draw(gfx::Context &ctx, const QImage *mosaic, const QRectF &mosaicRect)
{
    // Shapes, strokes and badges are rasterised once per device position and then copied:
    // the overlay redraws every annotation often, and outlines, strokes and shadows are
    // far dearer to rasterise than to copy. Text keeps its own bitmap; a context with a
    // shadow, transparency or another blend mode of its own gets the direct drawing.
    const bool cacheable = bitmapCaching && tool != Tool::text && tool != Tool::none &&
                           tool != Tool::eraser && ctx.alpha() >= 1 && !ctx.shadow() &&
                           ctx.compositionMode() == QPainter::CompositionMode_SourceOver;
    // The bitmap is kept in device pixels relative to the whole-pixel part of the
    // transform's translation, so moving the view by whole pixels reuses it.
    const QTransform ctm = ctx.ctm();
    // Keeps the casts to int below in range; a NaN fails the comparison too and leads to direct
    // drawing.
    const bool placeable = std::abs(ctm.dx()) < (1 << 28) && std::abs(ctm.dy()) < (1 << 28);
    // floor, not truncation, so the remainder lies between 0 and 1 for negative offsets as well:
    // -2.25 splits into -3 and 0.75.
    const QPoint shift =
        placeable ? QPoint(int(std::floor(ctm.dx())), int(std::floor(ctm.dy()))) : QPoint();
    const QTransform local = ctm * QTransform::fromTranslate(-shift.x(), -shift.y());
    const QRect device =
        cacheable && placeable ? gfx::alignedRect(local.mapRect(reach())) : QRect();
    if (!cacheable || !placeable || device.isEmpty() ||
        qint64(device.width()) * device.height() > renderBitmapCap) {
        // Direct drawing also frees the old bitmap, so an annotation zoomed past the cap does not
        // hold on to it.
        m_renderCache.reset();
        drawDirect(ctx, mosaic, mosaicRect);
        return;
    }
    // The kept bitmap stays, ready for when the annotation scrolls back into view.
    if (ctx.deviceRect(reach()).isEmpty())
        return; // entirely outside the device
    // Other tools get neutral values in the key, so a new mosaic image does not force them to be
    // rasterised again. cacheKey changes when the image's contents do.
    const bool usesMosaic = tool == Tool::mosaic && mosaic && !mosaic->isNull();
    RenderKey key{color,
                  width,
                  points,
                  number,
                  numberStyle,
                  sketch,
                  arrowHead,
                  fill,
                  opacity,
                  local,
                  device,
                  usesMosaic ? mosaic->cacheKey() : 0,
                  usesMosaic ? mosaicRect : QRectF()};
    if (!m_renderCache || !(m_renderCache->key == key)) {
        QImage bitmap(device.size(), QImage::Format_ARGB32_Premultiplied);
        if (bitmap.isNull()) {
            m_renderCache.reset();
            drawDirect(ctx, mosaic, mosaicRect);
            return;
        }
        bitmap.fill(Qt::transparent);
        {
            // The extra translation puts the top left of the device rectangle at pixel (0, 0). The
            // inner scope destroys this context before the bitmap is read.
            gfx::Context offscreen(bitmap,
                                   local * QTransform::fromTranslate(-device.x(), -device.y()));
            drawDirect(offscreen, mosaic, mosaicRect);
        }
        const QRect painted = paintedBounds(bitmap);
        // An empty result is stored as a null image with its key, so an annotation that paints
        // nothing is not rasterised at every redraw.
        m_renderCache =
            RenderCache{std::move(key), painted.isEmpty() ? QImage() : bitmap.copy(painted),
                        device.topLeft() + painted.topLeft()};
    }
    // The whole-pixel shift is added back here. A view offset of 120.25 is keyed as 0.25 and a
    // bitmap kept at x 30 lands at 150; at 121.25 the key still matches and it lands at 151.
    if (!m_renderCache->image.isNull())
        ctx.drawDeviceImage(m_renderCache->at + shift, m_renderCache->image);
}

void Annotation::drawDirect(gfx::Context &ctx, const QImage *mosaic, const QRectF &mosaicRect)
{
    // drawDigits takes its target from this pointer. It is cleared at the end because the context
    // may be the offscreen one, which does not outlive the rebuild in draw.
    m_pendingCtx = &ctx;
    ctx.save();
    ctx.setStrokeColor(color);
    ctx.setFillColor(color);
    ctx.setLineWidth(width);
    ctx.setLineJoin(Qt::RoundJoin);
    ctx.setLineCap(Qt::RoundCap);
    // One layer for the whole annotation, so that parts which overlap (the fill under the
    // outline, crossing pen strokes) are not darker than the rest.
    const bool layer = opacity < 0.99;
    // At opacity 0.5, two overlapping parts painted separately would reach 1 - 0.5 * 0.5 = 0.75;
    // in the layer they stay at 0.5. From 0.99 up the layer is skipped and opacity is not applied.
    if (layer) {
        ctx.setAlpha(opacity);
        ctx.beginTransparencyLayer(reach());
    }

    // shapePath is empty for tools other than rect, ellipse and diamond, so fill has no effect on
    // them. Filling comes first to leave the outline on top.
    if (const std::optional<QPainterPath> shape = shapePath(); fill > 0 && shape) {
        ctx.save();
        ctx.setFillColor(fill == 2 ? color : withAlpha(color, color.alphaF() * 0.22));
        ctx.fillPath(*shape);
        ctx.restore();
    }

    // Sketch starts from the stored seed at every draw, so the wobble does not change between
    // repaints. Tools that are not sketchable take the plain branch even with sketch set.
    if (sketch && isSketchable(tool)) {
        Sketch(seed).draw(*this, ctx);
    } else {
        const QRectF r = bounds();
        switch (tool) {
        case Tool::rect:
            ctx.strokePath(gfx::roundedRectPath(r, std::min(r.width() * 0.5, 3.0),
                                                std::min(r.height() * 0.5, 3.0)));
            break;
        case Tool::ellipse:
            ctx.strokeEllipse(r);
            break;
        case Tool::diamond:
            ctx.strokePath(diamondPath(r));
            break;
        case Tool::line:
            ctx.strokeLine(start(), end());
            break;
        case Tool::pen:
            ctx.strokePath(smoothPath());
            break;
        case Tool::arrow:
            if (arrowHead == ArrowHead::solid)
                drawSolidArrow(ctx);
            else
                ArrowHeads::draw(*this, ctx,
                                 [&](QPointF from, QPointF to) { ctx.strokeLine(from, to); });
            break;
        case Tool::text:
            drawText(ctx);
            break;
        case Tool::mosaic:
            if (mosaic && !mosaic->isNull())
                drawMosaic(ctx, *mosaic, mosaicRect);
            break;
        case Tool::number:
            drawNumber(ctx);
            break;
        case Tool::none:
        case Tool::eraser:
            break;
        }
    }

    if (layer)
        ctx.endTransparencyLayer();
    ctx.restore();
    m_pendingCtx = nullptr;
}

QPolygonF ArrowHeads::solidOutline(QPointF s, QPointF e, qreal width)
{
    const qreal d = length(e - s);
    // Also keeps the division by d below away from zero.
    if (d <= 2)
        return {};
    const QPointF u = (e - s) / d;
    const QPointF n(-u.y(), u.x());
    // The head is 4.5 widths long and at least 14, but at most 60% of the arrow, so a short arrow
    // keeps some shaft. From (0, 0) to (100, 0) at width 4: h is 18, hw 8.1, sw 2.4 and tw 0.84.
    const qreal h = std::min(0.6 * d, std::max(4.5 * width, 14.0));
    const qreal hw = 0.45 * h;
    const qreal sw = std::min(0.6 * hw, 0.6 * width);
    const qreal tw = 0.35 * sw;
    const QPointF base = e - u * h;
    // The neck lies nearer the tip than the barbs, at x 85.24 against 82 in that example, which
    // sweeps the barbs backwards. The shaft widens from tw at the tail to sw here.
    const QPointF neck = e - u * 0.82 * h;
    return QPolygonF{s + n * tw,    neck + n * sw, base + n * hw, e,
                     base - n * hw, neck - n * sw, s - n * tw};
}

void Annotation::drawSolidArrow(gfx::Context &ctx) const
{
    const QPolygonF outline = ArrowHeads::solidOutline(start(), end(), width);
    if (outline.isEmpty())
        return;
    QPainterPath path;
    path.addPolygon(outline);
    // addPolygon leaves the path open; this adds the tail edge, so the 1-point stroke runs all the
    // way round.
    path.closeSubpath();
    ctx.setLineWidth(1);
    ctx.fillStrokePath(path);
}

void ArrowHeads::draw(const Annotation &a, gfx::Context &ctx, const LineFunction &line)
{
    const QPointF s = a.start();
    const QPointF e = a.end();
    const qreal d = length(e - s);
    if (d <= 2)
        return;
    const qreal theta = std::atan2(e.y() - s.y(), e.x() - s.x());
    // Barb length: 5 widths and at least 14, but at most 45% of the arrow. Length 100 and width 4
    // give 20.
    const qreal hl = std::min(0.45 * d, std::max(5 * a.width, 14.0));
    switch (a.arrowHead) {
    case ArrowHead::triangle: {
        // theta + pi points back from the tip. The shaft stops 0.8 hl short, 16 in the example
        // above, just inside the head, whose back edge is about 18.3 from the tip; a thick line
        // thus does not poke through the point.
        line(s, e + 0.8 * polar(hl, theta + pi));
        QPainterPath head(e);
        head.lineTo(e + polar(hl, theta + pi - barbAngle));
        head.lineTo(e + polar(hl, theta + pi + barbAngle));
        head.closeSubpath();
        ctx.fillStrokePath(head);
        break;
    }
    case ArrowHead::dot: {
        const qreal dr = std::max(1.6 * a.width, 4.0);
        // The shaft ends at the dot's rim instead of its centre.
        line(s, e + polar(dr, theta + pi));
        ctx.fillEllipse(circle(e, dr));
        break;
    }
    case ArrowHead::none:
        line(s, e);
        break;
    // drawDirect sends a solid head to drawSolidArrow; any other caller passing it here gets an
    // open head.
    case ArrowHead::solid:
    case ArrowHead::open:
    case ArrowHead::double_:
        line(s, e);
        line(e, e + polar(hl, theta + pi - barbAngle));
        line(e, e + polar(hl, theta + pi + barbAngle));
        if (a.arrowHead == ArrowHead::double_) {
            // No pi here: at the start the barbs point forward along the shaft.
            line(s, s + polar(hl, theta - barbAngle));
            line(s, s + polar(hl, theta + barbAngle));
        }
        break;
    }
}

void Annotation::drawText(gfx::Context &ctx)
{
    // Bitmap pixels per point, at least 1. The absolute value handles a mirrored axis.
    const qreal scale = std::max(std::abs(ctx.ctm().m11()), 1.0);
    const QFont f = font();
    // Holds everything that shapes the text bitmap but not its position, which is applied when
    // copying.
    const QString key = text + QLatin1Char('|') + Fonts::identity(f) + QLatin1Char('|') +
                        decimalText(f.pointSizeF()) + QLatin1Char('|') +
                        QString::number(int(style)) + QLatin1Char('|') +
                        QString::number(quint64(color.rgba64())) + QLatin1Char('|') +
                        decimalText(scale);
    const QRectF box = TextRender::box(text, f, style, start());
    if (m_textCache && m_textCache->key == key) {
        if (!m_textCache->image.isNull())
            ctx.drawImage(m_textCache->rect.translated(box.topLeft()), m_textCache->image);
        return;
    }
    // Room around the box for strokes and shadows: size 26 gives 16 points on each side.
    const qreal m = std::ceil(0.6 * f.pointSizeF());
    const double w = std::ceil((box.width() + 2 * m) * scale);
    const double h = std::ceil((box.height() + 2 * m) * scale);
    // Checked as doubles before the casts to int, so huge or non-finite sizes go to the direct
    // drawing at the end.
    if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w * h <= textBitmapCap) {
        QImage bitmap(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
        if (!bitmap.isNull()) {
            bitmap.fill(Qt::transparent);
            {
                gfx::Context bitmapCtx(bitmap, scale);
                bitmapCtx.translate(m, m);
                // In y-up points the box's top-left corner is at its full height, above the origin
                // just moved to the margin.
                TextRender::draw(text, f, color, style, QPointF(0, box.height()), bitmapCtx);
            }
            // Only the painted part is kept: the margin for strokes and shadows is mostly
            // empty, and every redraw copies what is kept.
            const QRect painted = paintedBounds(bitmap);
            // Bitmap rows count down while the rectangle is y-up, so its lower edge comes from the
            // rows left below the painted part. With scale 2, margin 16, h 128 and 50 painted rows
            // from row 40, 38 rows remain, giving -16 + 19 = 3.
            m_textCache = TextCache{key, painted.isEmpty() ? QImage() : bitmap.copy(painted),
                                    QRectF(-m + painted.x() / scale,
                                           -m + (h - painted.y() - painted.height()) / scale,
                                           painted.width() / scale, painted.height() / scale)};
            if (m_textCache->image.isNull())
                return;
            ctx.drawImage(m_textCache->rect.translated(box.topLeft()), m_textCache->image);
            return;
        }
    }
    TextRender::draw(text, f, color, style, start(), ctx);
}

const QImage *Annotation::cachedTextImage() const
{
    return m_textCache ? &m_textCache->image : nullptr;
}

void Annotation::drawMosaic(gfx::Context &ctx, const QImage &mosaic, const QRectF &mosaicRect) const
{
    ctx.save();
    // The stroke is only a window onto the pixellated screenshot, so the blocks stay aligned with
    // the picture and overlapping strokes show the same ones.
    ctx.clip(gfx::strokedOutline(smoothPath(), width, Qt::RoundCap, Qt::RoundJoin));
    ctx.drawImage(mosaicRect, mosaic);
    ctx.restore();
}

QFont Annotation::digitFont(qint64 number, qreal radius)
{
    const QString digits = QString::number(number);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::ExtraBold);
    font.setPointSizeF(digits.size() == 1 ? radius * 1.2 : radius * 1.0);
    return font;
}

void Annotation::drawNumber(gfx::Context &ctx)
{
    const qreal r = width;
    const QPointF c = start();
    const QRectF badge = circle(c, r);
    const bool light = Palette::isLight(color);
    const QColor digits = light ? grey(0.1) : QColor(Qt::white);
    // A negative dy drops the shadow downwards in y-up points. The styles that use it clear it
    // before the ring and digits, which would otherwise cast shadows too.
    auto shadow = [&](qreal alpha, qreal dy, qreal blur) {
        ctx.setShadow(QPointF(0, dy), blur, QColor::fromRgbF(0, 0, 0, float(alpha)));
    };
    switch (numberStyle) {
    case NumberStyle::solid:
        shadow(0.35, -1, 3);
        ctx.setFillColor(color);
        ctx.fillEllipse(badge);
        ctx.clearShadow();
        ctx.setStrokeColor(Qt::white);
        ctx.setLineWidth(std::max(0.12 * r, 1.5));
        ctx.strokeEllipse(badge.adjusted(1, 1, -1, -1));
        drawDigits(digits, c, r);
        break;
    case NumberStyle::outline: {
        shadow(0.3, -1, 3);
        ctx.setFillColor(Qt::white);
        ctx.fillEllipse(badge);
        ctx.clearShadow();
        const qreal inset = 0.09 * r;
        ctx.setStrokeColor(color);
        ctx.setLineWidth(std::max(0.18 * r, 2.0));
        ctx.strokeEllipse(badge.adjusted(inset, inset, -inset, -inset));
        // The badge is white here, so a light colour would make faint digits; near-black replaces
        // it.
        drawDigits(light ? grey(0.1) : color, c, r);
        break;
    }
    case NumberStyle::square: {
        shadow(0.3, -1, 3);
        const qreal inset = 0.06 * r;
        ctx.setFillColor(color);
        ctx.fillPath(gfx::roundedRectPath(badge.adjusted(inset, inset, -inset, -inset), 0.4 * r));
        ctx.clearShadow();
        drawDigits(digits, c, r);
        break;
    }
    case NumberStyle::pin: {
        // The head sits above the anchor and the tip 0.9 r below it. With r 10 and the anchor at
        // 0, the centre is at 9, the top at 19 and the tip at -9.
        const QPointF head(c.x(), c.y() + 0.9 * r);
        QPainterPath path;
        gfx::addArc(path, head, r, -pi / 2 - 0.75, -pi / 2 + 0.75, true);
        path.quadTo(QPointF(c.x() + 0.35 * r, c.y() - 0.2 * r), QPointF(c.x(), c.y() - 0.9 * r));
        // Ends where the arc began, 0.75 radians to the left of straight down from the head's
        // centre; the factors are that angle's cosine and sine.
        path.quadTo(QPointF(c.x() - 0.35 * r, c.y() - 0.2 * r),
                    head + r * QPointF(-0.6816387600233341, -0.7316888688738209));
        path.closeSubpath();
        shadow(0.35, -1.5, 4);
        ctx.setFillColor(color);
        ctx.fillPath(path);
        ctx.clearShadow();
        drawDigits(digits, head, 0.92 * r);
        break;
    }
    case NumberStyle::glow:
        // The halo is painted first so that the full-strength badge covers its middle.
        ctx.setFillColor(withAlpha(color, 0.28));
        ctx.fillEllipse(circle(c, 1.45 * r));
        ctx.setFillColor(color);
        ctx.fillEllipse(badge);
        drawDigits(digits, c, r);
        break;
    }
}

void Annotation::drawDigits(const QColor &color, QPointF center, qreal r)
{
    const TextRender::Layout digits =
        TextRender::layout(QString::number(number), digitFont(number, r));
    // Outside drawDirect there is no target, so nothing is painted.
    if (!m_pendingCtx)
        return;
    gfx::Context &ctx = *m_pendingCtx;
    ctx.save();
    // Half the layout's size centres the number, and 0.03 r lifts it slightly: 0.6 points for r
    // 20.
    ctx.translate(center.x() - digits.size.width() / 2,
                  center.y() - digits.size.height() / 2 + 0.03 * r);
    ctx.setFillColor(color);
    ctx.fillPath(digits.path);
    ctx.restore();
}

} // namespace vistrel

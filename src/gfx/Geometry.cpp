/*
 * Builds paths and transforms for y-up spaces on top of Qt's y-down painting classes. addArc takes
 * the direction and length of its arc from arcSweep and only converts them to Qt's degrees. Closed
 * shapes, stroke outlines and glyphs leave with the winding fill rule in place of QPainterPath's
 * odd-even default.
 */
#include "gfx/Geometry.h"

#include <QPainterPathStroker>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vistrel::gfx {

QRect alignedRect(const QRectF &r)
{
    constexpr qreal limit = 1 << 28;
    // Written as a negated "all within" test so that NaN, which fails every comparison, is
    // rejected too.
    if (!(std::abs(r.left()) < limit && std::abs(r.right()) < limit && std::abs(r.top()) < limit &&
          std::abs(r.bottom()) < limit))
        return {};
    return r.toAlignedRect();
}

QTransform yUpTransform(qreal height, qreal scale)
{
    // Maps y to (height - y) * scale: with height 100 and scale 2, y = 30 lands at 140.
    return QTransform(scale, 0, 0, -scale, 0, height * scale);
}

qreal arcSweep(qreal startAngle, qreal endAngle, bool clockwise)
{
    constexpr qreal turn = 2 * std::numbers::pi;
    qreal delta = clockwise ? startAngle - endAngle : endAngle - startAngle;
    if (!std::isfinite(delta))
        return 0;
    if (delta >= turn) {
        delta = turn;
    } else {
        // fmod keeps the sign of delta, so a negative rest gets one turn added: from 0 to -π/2
        // counter-clockwise becomes 3π/2. Exactly one turn against the direction gives 0.
        delta = std::fmod(delta, turn);
        if (delta < 0)
            delta += turn;
    }
    return clockwise ? -delta : delta;
}

void addArc(QPainterPath &path, QPointF center, qreal radius, qreal startAngle, qreal endAngle,
            bool clockwise)
{
    const QPointF first = center + radius * QPointF(std::cos(startAngle), std::sin(startAngle));
    if (path.elementCount() == 0)
        path.moveTo(first);
    else
        path.lineTo(first);
    const qreal sweep = arcSweep(startAngle, endAngle, clockwise);
    // The move or line to the first point has already been added and stays.
    if (sweep == 0 || radius <= 0)
        return;
    // Qt measures angles in degrees towards -y of its own space; in a y-up space that turns
    // the other way, so both angles change sign.
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    path.arcTo(box, -startAngle * 180 / std::numbers::pi, -sweep * 180 / std::numbers::pi);
}

QPainterPath strokedOutline(const QPainterPath &path, qreal width, Qt::PenCapStyle cap,
                            Qt::PenJoinStyle join, qreal miterLimit)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    // Qt::MiterJoin cuts an overlong miter off at the limit, while SvgMiterJoin falls back to a
    // bevel.
    stroker.setJoinStyle(join == Qt::MiterJoin ? Qt::SvgMiterJoin : join);
    stroker.setMiterLimit(miterLimit);
    QPainterPath outline = stroker.createStroke(path);
    // With odd-even filling, places where the stroke overlaps itself would become holes.
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

QPainterPath roundedRectPath(const QRectF &rect, qreal rx, qreal ry)
{
    QPainterPath path;
    // Normalising makes both sides non-negative, which the upper bounds of the clamps below rely
    // on.
    const QRectF r = rect.normalized();
    rx = std::clamp(rx, qreal(0), r.width() / 2);
    ry = std::clamp(ry, qreal(0), r.height() / 2);
    if (rx <= 0 || ry <= 0)
        path.addRect(r);
    else
        path.addRoundedRect(r, rx, ry, Qt::AbsoluteSize);
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPainterPath ellipsePath(const QRectF &rect)
{
    QPainterPath path;
    path.addEllipse(rect.normalized());
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPainterPath uprightGlyphPath(const QRawFont &font, quint32 glyphIndex, QPointF baseline,
                              qreal scale)
{
    // Qt's glyph outlines hang from the baseline with y growing downwards.
    const QPainterPath glyph = font.pathForGlyph(glyphIndex);
    if (glyph.isEmpty())
        return {};
    // The negative y scale turns the glyph upright: at scale 2 and baseline (10, 20), glyph point
    // (3, -5) goes to (16, 30).
    const QTransform place(scale, 0, 0, -scale, baseline.x(), baseline.y());
    QPainterPath path = place.map(glyph);
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace vistrel::gfx

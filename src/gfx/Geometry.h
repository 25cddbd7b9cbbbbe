#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>

class QRawFont;

namespace vistrel::gfx {

// The one place where our y-up spaces meet Qt's y-down ones. A point or rectangle
// in a space of the given height with the origin at the bottom left becomes the same place
// with the origin at the top left, and back (the mapping is its own inverse).
inline QPointF flipY(QPointF p, qreal height)
{
    return {p.x(), height - p.y()};
}
inline QRectF flipY(const QRectF &r, qreal height)
{
    return {r.x(), height - r.y() - r.height(), r.width(), r.height()};
}

// The whole pixels a device rectangle touches; an empty rectangle when it is not finite or
// lies too far out to fit the pixel grid.
QRect alignedRect(const QRectF &rect);

// The transform from a y-up space of the given height to Qt's y-down space (scale = device
// units per point).
QTransform yUpTransform(qreal height, qreal scale = 1.0);

// Adds a circular arc in a y-up space: angles in radians from the +x axis, growing
// counter-clockwise; clockwise = true runs towards smaller angles. As with Core Graphics,
// a sweep of a full turn or more in the chosen direction is the whole circle, any other
// sweep is reduced to less than a full turn. Starts a new subpath at the arc's first point
// when the path is empty, otherwise draws a line to it.
void addArc(QPainterPath &path, QPointF center, qreal radius, qreal startAngle, qreal endAngle,
            bool clockwise);

// The signed sweep (radians, negative = clockwise) that addArc draws for these angles.
qreal arcSweep(qreal startAngle, qreal endAngle, bool clockwise);

// The outline that stroking `path` would cover, as a fillable path (non-zero winding).
// The miter limit is the ratio of miter length to line width, as in Core Graphics.
QPainterPath strokedOutline(const QPainterPath &path, qreal width,
                            Qt::PenCapStyle cap = Qt::RoundCap,
                            Qt::PenJoinStyle join = Qt::RoundJoin, qreal miterLimit = 10);

// A rectangle with elliptic corners of radii rx, ry (clamped to half the sides).
QPainterPath roundedRectPath(const QRectF &rect, qreal rx, qreal ry);
inline QPainterPath roundedRectPath(const QRectF &rect, qreal radius)
{
    return roundedRectPath(rect, radius, radius);
}
QPainterPath ellipsePath(const QRectF &rect);

// The outline of one glyph of a font placed upright in a y-up space: `baseline` is the
// glyph's origin on the baseline in that space; `scale` shrinks or grows the outline (user
// units per font pixel) around that origin.
QPainterPath uprightGlyphPath(const QRawFont &font, quint32 glyphIndex, QPointF baseline,
                              qreal scale = 1.0);

} // namespace vistrel::gfx

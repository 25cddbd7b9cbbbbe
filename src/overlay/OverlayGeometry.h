#pragma once

#include "annotate/Vocabulary.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace vistrel {

class Annotation;

// The overlay's small formulas. Every point and rectangle is in a display's overlay points
// with the origin at the bottom left and y up: x() and y() of a QRectF are its minimum x and
// y, x() + width() and y() + height() its maximum ones. Pixel positions in a screenshot have
// the origin at the top left.
namespace overlay {

inline qreal minX(const QRectF &r)
{
    return r.x();
}
inline qreal minY(const QRectF &r)
{
    return r.y();
}
inline qreal maxX(const QRectF &r)
{
    return r.x() + r.width();
}
inline qreal maxY(const QRectF &r)
{
    return r.y() + r.height();
}
inline qreal midX(const QRectF &r)
{
    return r.x() + r.width() / 2;
}
inline qreal midY(const QRectF &r)
{
    return r.y() + r.height() / 2;
}

// Rounds halves away from zero (2.5 → 3, −2.5 → −3).
qint64 roundHalfAway(double value);

// The smallest rectangle of whole points that holds r (minimum edges rounded down, maximum
// edges up). A null rectangle stays null.
QRectF integralRect(const QRectF &r);

// Whether the point lies in the rectangle, the maximum edges excluded.
bool containsPoint(const QRectF &r, QPointF p);

// Whether a pointer position lies on a display frame given in the same y-up space: the
// left and top edges belong to the frame, the right and bottom ones do not (so that a
// pointer on the border between two displays belongs to exactly one).
bool pointerInFrame(const QRectF &frame, QPointF p);

// The rectangle spanned by two points.
QRectF rectBetween(QPointF a, QPointF b);

// A point limited to 0 … width and 0 … height.
QPointF clampToBounds(QPointF p, QSizeF bounds);
// A point limited to a rectangle's extent.
QPointF clampToRect(QPointF p, const QRectF &r);

// The eight resize handles of a rectangle: bottom-left corner first, counter-clockwise
// (0 bottom-left, 1 bottom middle, 2 bottom-right, 3 right middle, 4 top-right, ...).
QList<QPointF> handlePoints(const QRectF &r);
// The first handle within 7 points of p on both axes, or none.
std::optional<int> handleAt(const std::optional<QRectF> &selection, QPointF p);

// A selection moved by `delta` and then kept wholly inside the bounds at its size.
QRectF movedSelection(const QRectF &s, QPointF delta, QSizeF bounds);
// The selection rebuilt from `orig` with the edges of `handle` at the (clamped) pointer c;
// dragging past the opposite edge flips the rectangle.
QRectF resizedSelection(const QRectF &orig, int handle, QPointF c);

// The Shift constraint: arrows and lines snap to multiples of 45° at the dragged length;
// other tools give a square in the direction of the drag.
QPointF constrainedEnd(QPointF start, QPointF end, Tool tool);

// The first (front-most) rectangle that holds p.
std::optional<QRectF> windowAt(const QList<QRectF> &rects, QPointF p);
// Global window rectangles as one display sees them: each intersected with the display's
// frame (global, same orientation), empty ones dropped, the rest moved to the display's
// own points. The order stays.
QList<QRectF> windowRectsOnDisplay(const QList<QRectF> &global, const QRectF &frame);

// The screenshot pixel under a view point (truncated, then clamped to the image).
QPoint pixelPoint(QPointF p, qreal scale, qreal boundsHeight, QSize imageSize);

// The magnifier: a 120 × 160 point box 22 points right of and below the pointer, flipped
// left or up where it would leave the view.
inline constexpr QSizeF kMagnifierSize{120, 160};
inline constexpr int kMagnifierPixels = 15;   // the source square, in pixels
inline constexpr qreal kMagnifierCell = 8;    // points per magnified pixel
inline constexpr qreal kMagnifierMargin = 12; // room around the box for its shadow
QRectF magnifierBox(QPointF mouse, QSizeF bounds);
// The box's view frame: the box made integral and grown by the margin for its shadow.
QRectF magnifierFrame(QPointF mouse, QSizeF bounds);
// The top-left pixel of the 15 × 15 source square: centred on the pixel, pushed inside.
QPoint magnifierSourceOrigin(QPoint pixel, QSize imageSize);

// The hint pill: centred horizontally, 40 points above the bottom edge, made integral.
QRectF hintRect(QSizeF textSize, QSizeF bounds);

// A rectangle's size in pixels, "152 × 77" (halves rounded away from zero).
QString pixelSizeText(QSizeF size, qreal scale);
// The size pill: just over the rectangle, or inside it under its top edge when there is
// no room above; made integral.
QRectF sizeTagFrame(const QRectF &shown, QSizeF textSize, qreal boundsHeight);

// The area an annotation's drawing can touch (its hit box grown by a padding).
QRectF dirtyBox(const Annotation &a);

// The fixed-size preselection: width × height pixels centred on the pointer (display
// points), pushed inside the display; a box larger than the display starts at 0.
QRectF fixedSizeRect(QSizeF display, qreal scale, QPointF pointer, qint64 widthPixels,
                     qint64 heightPixels);

// A preselected rectangle as the view takes it: clipped to the bounds, made integral.
QRectF clippedIntegral(const QRectF &r, QSizeF bounds);

} // namespace overlay
} // namespace vistrel

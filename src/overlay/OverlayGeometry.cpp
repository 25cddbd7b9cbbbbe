/*
 * Works out where the overlay's parts lie and what the pointer hits, from the arguments alone and
 * without stored state. View coordinates are points with y going up; pixelPoint() is the step to
 * image pixels, whose rows count down. Handle numbers link handlePoints(), handleAt() and
 * resizedSelection(), which must agree on their order. The padding added to text sizes here is
 * repeated as offsets by the code that draws the text.
 */
#include "overlay/OverlayGeometry.h"

#include "annotate/Annotation.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace vistrel::overlay {

qint64 roundHalfAway(double value)
{
    return qint64(std::round(value));
}

QRectF integralRect(const QRectF &r)
{
    // A rectangle with neither width nor height loses its position too and becomes (0, 0, 0, 0).
    if (r.isNull())
        return {};
    const QRectF n = r.normalized();
    // Rounds outward so that nothing is cut off: x from 1.2 to 4.2 becomes 1 to 5.
    const qreal x0 = std::floor(minX(n));
    const qreal y0 = std::floor(minY(n));
    const qreal x1 = std::ceil(maxX(n));
    const qreal y1 = std::ceil(maxY(n));
    return {x0, y0, x1 - x0, y1 - y0};
}

bool containsPoint(const QRectF &r, QPointF p)
{
    // The low edges belong to the rectangle and the high ones do not, so a point on the border
    // between two neighbours is in just one of them. An empty rectangle contains nothing.
    return r.width() > 0 && r.height() > 0 && p.x() >= minX(r) && p.x() < maxX(r) &&
           p.y() >= minY(r) && p.y() < maxY(r);
}

bool pointerInFrame(const QRectF &frame, QPointF p)
{
    // In y the high edge counts and the low one does not, the reverse of containsPoint(). In a
    // frame 100 high, the topmost row counted from above is y = 100 and must be inside.
    return p.x() >= minX(frame) && p.x() < maxX(frame) && p.y() > minY(frame) &&
           p.y() <= maxY(frame);
}

QRectF rectBetween(QPointF a, QPointF b)
{
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
            std::abs(b.y() - a.y())};
}

QPointF clampToBounds(QPointF p, QSizeF bounds)
{
    // std::clamp needs a lower limit no greater than the upper one, hence the guard against
    // negative bounds.
    return {std::clamp(p.x(), 0.0, std::max(0.0, bounds.width())),
            std::clamp(p.y(), 0.0, std::max(0.0, bounds.height()))};
}

QPointF clampToRect(QPointF p, const QRectF &r)
{
    return {std::min(std::max(p.x(), minX(r)), maxX(r)),
            std::min(std::max(p.y(), minY(r)), maxY(r))};
}

QList<QPointF> handlePoints(const QRectF &r)
{
    // The index is the handle's number, running around the outline from the low corner;
    // kHandleEdges follows the same order.
    return {{minX(r), minY(r)}, {midX(r), minY(r)}, {maxX(r), minY(r)}, {maxX(r), midY(r)},
            {maxX(r), maxY(r)}, {midX(r), maxY(r)}, {minX(r), maxY(r)}, {minX(r), midY(r)}};
}

std::optional<int> handleAt(const std::optional<QRectF> &selection, QPointF p)
{
    if (!selection)
        return std::nullopt;
    const QList<QPointF> points = handlePoints(*selection);
    for (int i = 0; i < points.size(); ++i) {
        // On a small selection the squares around the handles overlap, and the lowest number wins.
        if (std::abs(points[i].x() - p.x()) <= 7 && std::abs(points[i].y() - p.y()) <= 7)
            return i;
    }
    return std::nullopt;
}

QRectF movedSelection(const QRectF &s, QPointF delta, QSizeF bounds)
{
    const QPointF origin = s.topLeft() + delta;
    // Stops at the bounds with the size kept: 30 wide in bounds of 100, an origin of 90 is pulled
    // back to 70.
    const qreal x = std::min(bounds.width() - s.width(), std::max(origin.x(), 0.0));
    const qreal y = std::min(bounds.height() - s.height(), std::max(origin.y(), 0.0));
    return {x, y, s.width(), s.height()};
}

namespace {

// Which edges each handle drags: the low or high x and y edge, or none of that axis.
enum class Edge { none, low, high };
struct HandleEdges {
    Edge x;
    Edge y;
};
constexpr HandleEdges kHandleEdges[8] = {
    {Edge::low, Edge::low},   {Edge::none, Edge::low},  {Edge::high, Edge::low},
    {Edge::high, Edge::none}, {Edge::high, Edge::high}, {Edge::none, Edge::high},
    {Edge::low, Edge::high},  {Edge::low, Edge::none},
};

} // namespace

QRectF resizedSelection(const QRectF &orig, int handle, QPointF c)
{
    qreal x1 = minX(orig);
    qreal x2 = maxX(orig);
    qreal y1 = minY(orig);
    qreal y2 = maxY(orig);
    // Any other handle number leaves the rectangle as it was.
    if (handle >= 0 && handle < 8) {
        const HandleEdges edges = kHandleEdges[handle];
        if (edges.x == Edge::low)
            x1 = c.x();
        else if (edges.x == Edge::high)
            x2 = c.x();
        if (edges.y == Edge::low)
            y1 = c.y();
        else if (edges.y == Edge::high)
            y2 = c.y();
    }
    // An edge may be dragged past its opposite: with x from 10 to 50, pulling the high edge to 4
    // gives 4 to 10.
    return {std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
}

QPointF constrainedEnd(QPointF start, QPointF end, Tool tool)
{
    const QPointF d = end - start;
    if (tool == Tool::arrow || tool == Tool::line) {
        const double step = M_PI / 4;
        // Snaps to the nearest multiple of 45 degrees and keeps the length: an offset of (10, 3),
        // at about 17 degrees, turns level and 10.4 long.
        const double angle = double(roundHalfAway(std::atan2(d.y(), d.x()) / step)) * step;
        const double length = std::hypot(d.x(), d.y());
        return start + QPointF(length * std::cos(angle), length * std::sin(angle));
    }
    // The longer side sets both, each keeping its direction: (-10, 4) becomes (-10, 10).
    const qreal m = std::max(std::abs(d.x()), std::abs(d.y()));
    return start + QPointF(d.x() < 0 ? -m : m, d.y() < 0 ? -m : m);
}

std::optional<QRectF> windowAt(const QList<QRectF> &rects, QPointF p)
{
    // The first match wins, so the list's order decides between overlapping windows;
    // windowRectsOnDisplay() preserves that order.
    for (const QRectF &r : rects) {
        if (containsPoint(r, p))
            return r;
    }
    return std::nullopt;
}

QList<QRectF> windowRectsOnDisplay(const QList<QRectF> &global, const QRectF &frame)
{
    QList<QRectF> local;
    for (const QRectF &r : global) {
        const QRectF part = r.intersected(frame);
        if (part.width() <= 0 || part.height() <= 0)
            continue;
        local.append(part.translated(-minX(frame), -minY(frame)));
    }
    return local;
}

QPoint pixelPoint(QPointF p, qreal scale, qreal boundsHeight, QSize imageSize)
{
    const auto limit = [](qint64 v, int size) {
        v = std::max<qint64>(v, 0);
        return int(std::min<qint64>(v, size - 1));
    };
    const qint64 x = qint64(std::trunc(p.x() * scale));
    // With scale 2 and height 100, y = 0 gives row 200, which is held to 199 in an image of 200
    // rows. An empty image yields -1, which is no valid pixel.
    const qint64 y = qint64(std::trunc(scale * (boundsHeight - p.y())));
    return {limit(x, imageSize.width()), limit(y, imageSize.height())};
}

QRectF magnifierBox(QPointF m, QSizeF bounds)
{
    const qreal w = kMagnifierSize.width();
    const qreal h = kMagnifierSize.height();
    // Right of and below the pointer by choice; it changes to the left or above where that side
    // lacks room.
    const qreal x = bounds.width() < m.x() + 22 + w ? m.x() - 22 - w : m.x() + 22;
    const qreal y = m.y() - 22 - h < 0 ? m.y() + 22 : m.y() - 22 - h;
    return {x, y, w, h};
}

QRectF magnifierFrame(QPointF mouse, QSizeF bounds)
{
    const qreal m = kMagnifierMargin;
    // The margin makes room for the shadow in the panel that drawMagnifier() paints around the
    // box.
    return integralRect(magnifierBox(mouse, bounds)).adjusted(-m, -m, m, m);
}

QPoint magnifierSourceOrigin(QPoint pixel, QSize imageSize)
{
    const int n = kMagnifierPixels;
    // Keeps the pixel 7 in from the crop's corner except near the image's edges. An image smaller
    // than the crop gives a negative origin, which the caller has to check.
    return {std::min(std::max(pixel.x() - 7, 0), imageSize.width() - n),
            std::min(std::max(pixel.y() - 7, 0), imageSize.height() - n)};
}

QRectF hintRect(QSizeF textSize, QSizeF bounds)
{
    const qreal w = textSize.width();
    const qreal h = textSize.height();
    return integralRect(QRectF(bounds.width() / 2 - w / 2 - 14, 40, w + 28, h + 12));
}

QString pixelSizeText(QSizeF size, qreal scale)
{
    return QStringLiteral("%1 × %2")
        .arg(roundHalfAway(scale * size.width()))
        .arg(roundHalfAway(scale * size.height()));
}

QRectF sizeTagFrame(const QRectF &shown, QSizeF textSize, qreal boundsHeight)
{
    const qreal w = textSize.width();
    const qreal h = textSize.height();
    qreal y = maxY(shown) + 6;
    // Without room above, the pill moves inside the selection's top. With height 900, top edge 890
    // and text 15 high, 917 exceeds 900, so y is 865.
    if (h + (maxY(shown) + 6) + 6 > boundsHeight)
        y = maxY(shown) - h - 10;
    return integralRect(QRectF(minX(shown), y, w + 12, h + 6));
}

QRectF dirtyBox(const Annotation &a)
{
    qreal pad;
    if (a.tool == Tool::text)
        pad = a.fontSize * 0.6 + 10;
    else
        pad = 2 * a.width + 16 + (a.sketch ? 24 : 0);
    return a.hitBox().adjusted(-pad, -pad, pad, pad);
}

QRectF fixedSizeRect(QSizeF display, qreal scale, QPointF p, qint64 widthPixels,
                     qint64 heightPixels)
{
    const qreal w = qreal(widthPixels) / scale;
    const qreal h = qreal(heightPixels) / scale;
    // Centred on the point, then pushed back into the display: 500 wide on 1440 at x = 1400 starts
    // at 940, not 1150. A size larger than the display starts at 0 and keeps its full extent.
    const qreal x = std::min(std::max(display.width() - w, 0.0), std::max(p.x() - w / 2, 0.0));
    const qreal y = std::min(std::max(display.height() - h, 0.0), std::max(p.y() - h / 2, 0.0));
    return {x, y, w, h};
}

QRectF clippedIntegral(const QRectF &r, QSizeF bounds)
{
    // Without any overlap the result is an empty rectangle at the origin.
    return integralRect(r.intersected(QRectF(QPointF(0, 0), bounds)));
}

} // namespace vistrel::overlay

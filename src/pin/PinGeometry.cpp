/*
 * Computes the sizes, positions and zoom of a pinned image in functions that keep no state. For a
 * new pin, pinRectOnScreen() supplies the rectangle that pinFrame() fits the image into. On
 * zooming, zoomedPinFrame() works from the current frame and the unzoomed base size, so size
 * errors do not build up.
 */
#include "pin/PinGeometry.h"

#include <algorithm>
#include <cmath>

namespace vistrel {

QSizeF pinBaseSize(QSize imagePixels, qreal scale, QSizeF room)
{
    const qreal s = scale > 0 ? scale : 1;
    const qreal w = imagePixels.width() / s;
    const qreal h = imagePixels.height() / s;
    if (w <= 0 || h <= 0)
        return {0, 0};
    // The negated test also catches a NaN room, which then sets no limit.
    if (!(room.width() > 0 && room.height() > 0))
        return {w, h};
    // A 400 x 200 image at scale 2 is 200 x 100 points; a 100 x 100 room gives f = 0.5 and a size
    // of 100 x 50.
    const qreal f = std::min({room.width() / w, room.height() / h, qreal(1)});
    return {w * f, h * f};
}

QRectF pinFrame(QSize imagePixels, qreal scale, const QRectF &rect)
{
    const QSizeF size = pinBaseSize(imagePixels, scale, rect.size());
    // y up: the rectangle's top edge is its maximum y.
    return {rect.left(), rect.top() + rect.height() - size.height(), size.width(), size.height()};
}

QRectF pinRectOnScreen(const QRectF &rect, const QRectF &screen)
{
    if (screen.isEmpty())
        return rect;
    // The size is cut before the position is limited: 300 wide at x 900 on a screen from 0 to 1000
    // moves to x 700.
    const qreal w = std::min(rect.width(), screen.width());
    const qreal h = std::min(rect.height(), screen.height());
    // y up: the left edge and the top edge (maximum y) win where both cannot hold.
    const qreal x = std::max(std::min(rect.left(), screen.right() - w), screen.left());
    const qreal top = std::min(std::max(rect.top() + rect.height(), screen.top() + h),
                               screen.top() + screen.height());
    return {x, top - h, w, h};
}

qreal clampPinZoom(qreal zoom)
{
    // std::clamp would let NaN through, as its comparisons all fail.
    if (std::isnan(zoom))
        return 1;
    return std::clamp(zoom, kPinMinZoom, kPinMaxZoom);
}

QRectF zoomedPinFrame(const QRectF &frame, QSizeF baseSize, qreal zoom, QPointF around)
{
    const qreal z = clampPinZoom(zoom);
    const QSizeF size = baseSize * z;
    const qreal sx = frame.width() > 0 ? size.width() / frame.width() : 1;
    const qreal sy = frame.height() > 0 ? size.height() / frame.height() : 1;
    // With a frame from x 0 to 100 doubled around x 25, the origin becomes 25 - 25 * 2 = -25, and
    // the point is still a quarter of the way across.
    const QPointF offset = around - frame.topLeft();
    const QPointF origin(around.x() - offset.x() * sx, around.y() - offset.y() * sy);
    return {origin, size};
}

qreal wheelZoom(qreal zoom, qreal delta, bool precise)
{
    const qreal divisor = precise ? 200 : 20;
    // A large negative delta can give zero or less, so the result needs clampPinZoom(), which
    // zoomedPinFrame() applies.
    return (delta / divisor + 1) * zoom;
}

QString pinZoomLabel(qreal zoom)
{
    // std::round rounds halves away from zero.
    return QString::number(qint64(std::round(zoom * 100))) + QLatin1Char('%');
}

QRectF pinZoomLabelBox(QSizeF textSize, qreal viewHeight)
{
    return {6, viewHeight - textSize.height() - 12, textSize.width() + 12, textSize.height() + 6};
}

PinKey pinKeyAction(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Escape)
        return PinKey::Close;
    if (!modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::ShiftModifier))
        return PinKey::None;
    switch (key) {
    case Qt::Key_C:
        return PinKey::Copy;
    case Qt::Key_S:
        return PinKey::Save;
    case Qt::Key_W:
        return PinKey::Close;
    default:
        return PinKey::None;
    }
}

} // namespace vistrel

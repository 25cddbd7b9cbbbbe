#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace vistrel {

// The windows picked with Shift-click on one display, composed into one image: each window
// with rounded corners and a soft shadow, the windows furthest back first, on a
// transparent canvas or on the desktop picture. Rectangles are the overlay's view points
// (origin bottom left).
struct MultiRenderInput {
    QImage screenshot;         // the display's undimmed capture
    qreal scale = 1;           // its pixels per point
    QSizeF bounds;             // the display's size in points
    QList<QRectF> windowRects; // front-most first
    QList<int> picked;         // indices into windowRects, in picking order
    bool onDesktop = false;
    QImage desktopPicture; // may be null: the canvas then stays transparent under the windows
};

// The composed area and its bitmap size.
struct MultiCanvas {
    QRectF rect; // view points
    QSize pixels;
};

// The corner radius of each window and the margin around them (points).
inline constexpr qreal kMultiCornerRadius = 10;
inline constexpr qreal kMultiMargin = 40;

// The picked windows grown by the margin; on the desktop picture cut to the display. Nothing
// without a picked window or when the bitmap size is not a usable number.
std::optional<MultiCanvas> multiCanvas(const MultiRenderInput &in);
// The order the windows are drawn in: the one furthest back (largest index) first.
QList<int> multiDrawOrder(const QList<int> &picked);
// Where the desktop picture goes: it fills the display keeping its aspect, centred.
QRectF desktopPictureRect(QSizeF bounds, QSize picturePixels);
// The composed image in device pixels, or nothing.
std::optional<QImage> renderMulti(const MultiRenderInput &in);

// The bar's count label.
QString multiLabelText(int count, bool onDesktop);
// Where a pinned composition goes: its size in points, centred on the pointer (global
// points, origin bottom left).
QRectF multiPinRect(QSize pixels, qreal scale, QPointF pointer);

} // namespace vistrel

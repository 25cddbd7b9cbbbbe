#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <Qt>

namespace vistrel {

// The arithmetic of pinned images, free of windows. Frames and points are global points with
// the origin at the bottom left (y up) unless a function says otherwise.

inline constexpr qreal kPinMinZoom = 0.2;
inline constexpr qreal kPinMaxZoom = 5.0;

// The pin's size in points at zoom 1: the image's natural size (pixels / scale) shrunk to fit
// `room` with its aspect ratio kept, never enlarged. A room without area sets no limit (a
// pin shrunk to nothing could be neither seen nor closed).
QSizeF pinBaseSize(QSize imagePixels, qreal scale, QSizeF room);

// Where a new pin goes: its base size with its top-left corner at the rectangle's top-left
// corner (whatever the image leaves of the rectangle lies to its right or below it).
QRectF pinFrame(QSize imagePixels, qreal scale, const QRectF &rect);

// The rectangle a new pin is given, moved onto `screen` (both y up) as little as it takes: a
// pin is never opened partly off the screen, wherever its rectangle was asked for (centred on
// a pointer near an edge). A rectangle larger than the screen keeps the screen's size at
// most and its top-left corner at the screen's; the pin shrinks to fit as in pinFrame().
QRectF pinRectOnScreen(const QRectF &rect, const QRectF &screen);

qreal clampPinZoom(qreal zoom);

// The frame at `zoom` (clamped) times the base size, placed so that `around` stays over the
// same spot of the image. Scaling about a point, so it holds in y-up and y-down spaces alike.
QRectF zoomedPinFrame(const QRectF &frame, QSizeF baseSize, qreal zoom, QPointF around);

// The zoom one wheel event asks for (before clamping): a precise delta (pixels, from
// touchpads and smooth mice) of +20 enlarges by 10 %, a wheel notch (+1) by 5 %; negative
// deltas shrink.
qreal wheelZoom(qreal zoom, qreal delta, bool precise);

// "150%": the zoom in percent, rounded half away from zero.
QString pinZoomLabel(qreal zoom);

// The dark box behind the zoom label in view points (y up, origin bottom left): 6 points in
// from the view's top-left corner, the text inset 6 points across and 3 up and down.
QRectF pinZoomLabelBox(QSizeF textSize, qreal viewHeight);

// What a key pressed in a pin does. Escape closes with any modifiers; Ctrl with C, S or W
// copies, saves or closes, with Alt or Super held too, but not with Shift (Ctrl+Shift+C is
// another command).
enum class PinKey { None, Close, Copy, Save };
PinKey pinKeyAction(int key, Qt::KeyboardModifiers modifiers);

} // namespace vistrel

#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <functional>

namespace vistrel {

class ScreenLayout;

// What the AI window's chips do with a result image: copy, save, save as and pin, each
// confirmed the way the rest of the program confirms it.
namespace AIResultActions {

// Onto the clipboard, with the toast "已复制".
void copy(const QImage &image);
// Into the screenshots folder (the toast names the file), or where the user chooses.
// `context` ends the wait for the file when it goes away.
void save(const QImage &image, bool saveAs, QObject *context);
// Pinned by `pin` centred on the pointer, at two pixels per point; nothing without one.
void pin(const QImage &image,
         const std::function<void(const QImage &image, qreal scale, const QRectF &at)> &pin);
// Where a result of `pixels` is pinned: as at two pixels per point, at most 900 × 700
// points, centred on the pointer (Qt's global points), as a frame in global points with
// the origin at the bottom left of the primary screen.
QRectF pinFrame(QSize pixels, QPointF pointer, const ScreenLayout &layout);

} // namespace AIResultActions

} // namespace vistrel

#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Pixel operations on layer masks (Format_Grayscale8, 255 = inside) and premultiplied
// images. Pure functions; callable from any thread.
namespace vistrel::LayerMasks {

// The image with its alpha multiplied by the mask (both of one size): transparent where the
// mask is 0.
QImage cutOut(const QImage &image, const QImage &mask);

// top where the mask is 255, bottom where it is 0, mixed in between (all of one size).
QImage blend(const QImage &top, const QImage &bottom, const QImage &mask);
QImage blend(QColor top, const QImage &bottom, const QImage &mask);

// The repaint area of a raw union mask: the mask continued beyond its edges, dilated by
// `radius` pixels (a disc), blurred with the given standard deviation, at the mask's size.
QImage grow(const QImage &mask, int radius, double sigma);

// A black mask of the size with `part` laid in at `at`.
QImage placed(QSize size, const QImage &part, QPoint at);
// Per pixel: min(a, 255 − b).
QImage without(const QImage &a, const QImage &b);
// Per pixel: max(a, b), written into a.
void unite(QImage &a, const QImage &b);
// The largest value inside the rectangle (0 when it is empty).
int maximum(const QImage &mask, const QRect &rect);

} // namespace vistrel::LayerMasks

#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

#include <array>

namespace vistrel::gfx {

// A soft shadow image: the alpha of `shape` (an alpha-only image, or any other read as
// premultiplied ARGB) blurred with a Gaussian of the given standard deviation in pixels and
// tinted with `color` (its alpha scales the shape's). The result has the size and pixel
// ratio of `shape`.
QImage shadowImage(const QImage &shape, qreal sigma, const QColor &color);

// Lays a soft shadow of the image's own alpha behind it, in place: the alpha blurred with a
// Gaussian of standard deviation blur / 2 (as a drawn shadow of that blur), shifted by `shift`
// device pixels (y down), tinted with `color` and composited under the image. The image must
// be premultiplied ARGB. Costs a small fraction of the image's memory: the alpha is averaged
// over blocks of up to 8 × 8 pixels (a quarter of sigma) before it is blurred, and read back
// with bilinear interpolation, which a blur that wide cannot tell apart. False when memory
// runs out (the image is then unchanged).
bool shadowBehind(QImage &image, QPointF shift, qreal blur, const QColor &color);

// Blurs an 8-bit plane in place (width × height, rows of `stride` bytes) with three box
// passes along each axis that approximate a Gaussian of standard deviation sigma; values
// outside count as 0 in every pass. Large planes are shared out over the thread pool.
void blurPlane(uchar *plane, int width, int height, qsizetype stride, qreal sigma);

// The radii of those three box passes (a box of radius r averages 2r + 1 values); all 0
// below a sigma of 0.3, which leaves a plane as it is.
std::array<int, 3> gaussianBoxRadii(qreal sigma);

// The pixellated copy that mosaic strokes reveal. Square cells of `cell` pixels are laid
// from the image's bottom-left corner (a partial row of cells lies at the top, a partial
// column at the right); every cell takes the mean colour of the image pixels it covers.
// The result is premultiplied ARGB of the same size; a cell size below 1 counts as 1.
QImage pixellate(const QImage &source, int cell);

} // namespace vistrel::gfx

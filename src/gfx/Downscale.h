#pragma once

#include <QImage>
#include <QSize>

namespace vistrel::gfx {

// The image scaled down to `size` by area averaging: each pixel of the result is the mean of
// the part of the image it covers, pixels along its edges weighed by the share of them it
// covers (as Qt's smooth scaling down looks). The rows are shared out by forRanges (never
// over Qt's global pool, which Qt's smooth scaling uses and Qt's own painting on the main
// thread waits for). Opaque and premultiplied 32-bit images (Format_RGB32,
// Format_ARGB32_Premultiplied) keep their format, colour space and pixel ratio; any other
// format, and a size larger than the image along either side, is left to Qt's smooth
// scaling. The image itself for its own size; null for an empty size or when memory runs out.
QImage scaledDown(const QImage &image, QSize size);

} // namespace vistrel::gfx

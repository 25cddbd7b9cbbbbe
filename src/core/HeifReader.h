#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace vistrel {

// Reads HEIC and other HEIF files with libheif (Qt has no reader for them), for opening
// images the way the program writes them.
namespace HeifReader {

// Whether the first bytes of a file (at least 12) start a HEIF file libheif can read.
bool recognizes(const QByteArray &head);

struct Decoded {
    QImage image; // null when the file cannot be read
    QSize size;   // the size the file declares, when it tells
    bool tooLarge = false;
};

// Decodes the primary image turned and mirrored as the file says, in its colour space
// (the embedded profile, Display P3 or sRGB). An image of more than `largestBytes` at 4 bytes
// a pixel is refused before it is decoded. Any thread.
Decoded decode(const QByteArray &data, qint64 largestBytes);

} // namespace HeifReader

} // namespace vistrel

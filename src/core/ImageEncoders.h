#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace vistrel {

// The bytes of one image file, or why there are none. An encoder that fails returns no
// bytes at all; it never falls back to another format.
struct EncodedImage {
    QByteArray data;
    QString error;

    bool ok() const { return error.isEmpty() && !data.isEmpty(); }
    static EncodedImage failure(const QString &why) { return {{}, why}; }
};

enum class PngCompression {
    standard, // zlib's default level with adaptive filters: the smaller file
    // Level 1 without row filters: three to four times faster. On screenshots of windows and
    // text the file is even smaller than with the SUB filter; on photos about a fifth bigger
    // than the standard file.
    fast,
};

// PNG keeping transparency (8 bits per channel; RGB when every pixel is opaque), deflated
// in bands of rows in parallel.
EncodedImage encodePng(const QImage &image, PngCompression compression = PngCompression::standard);
// JPEG flattened onto white; quality 0…1.
EncodedImage encodeJpeg(const QImage &image, double quality);
// HEIC (HEVC) keeping transparency; quality 0…1.
EncodedImage encodeHeic(const QImage &image, double quality);
// TIFF keeping transparency.
EncodedImage encodeTiff(const QImage &image);

} // namespace vistrel

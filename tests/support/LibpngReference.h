/*
 * Encodes an image as a PNG in memory through libpng's write calls: the pixels become 8-bit RGB,
 * go in row by row, and a callback appends the output to a byte array. A libpng error yields an
 * empty array.
 */
#pragma once

#include <QByteArray>
#include <QImage>

#include <png.h>

#include <csetjmp>

namespace vistrel::test {

// The same pixels written by libpng itself at a zlib level with every filter.
inline QByteArray encodeWithLibpng(const QImage &source, int level)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back here, so this must come before the writing
    // calls.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<QByteArray *>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char *>(data), qsizetype(length));
        },
        nullptr);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, png_uint_32(rgb.width()), png_uint_32(rgb.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // QImage pads rows to four bytes; libpng takes width * 3, so 15 of 16 at width 5.
    for (int y = 0; y < rgb.height(); ++y)
        png_write_row(png, rgb.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace vistrel::test

#include "core/PngBands.h"
#include "core/ImageEncoders.h"
#include "core/WorkPool.h"
#include "support/LibpngReference.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vistrel;

namespace {

// What libpng reads back from a file: the IHDR's colour type and the rows as RGBA.
struct Decoded {
    bool ok = false;
    int colorType = -1;
    QImage image; // Format_RGBA8888
};

Decoded decodeWithLibpng(const QByteArray &file)
{
    Decoded decoded;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.constData(), size_t(file.size())))
        return decoded;
    decoded.colorType = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 6 : 2;
    image.format = PNG_FORMAT_RGBA;
    QImage rows(int(image.width), int(image.height), QImage::Format_RGBA8888);
    decoded.ok = png_image_finish_read(&image, nullptr, rows.bits(),
                                       png_int_32(rows.bytesPerLine()), nullptr) != 0;
    if (image.warning_or_error & PNG_IMAGE_ERROR)
        decoded.ok = false;
    decoded.image = rows;
    return decoded;
}

// Pixels that every filter has something to do with: gradients, noise, flat runs and text.
QImage pattern(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    quint32 seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            image.setPixel(x, y,
                           qRgba((x * 3 + noise) & 255, (y * 5) & 255, ((x ^ y) + noise) & 255,
                                 (x + y) % 5 == 0 ? (x * 7) & 255 : 255));
        }
    }
    return image.convertToFormat(format);
}

QImage opaqueDesktop(int width, int height)
{
    QImage shot(width, height, QImage::Format_RGB32);
    QPainter p(&shot);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(30, 60, 120));
    sky.setColorAt(1, QColor(200, 120, 80));
    p.fillRect(shot.rect(), sky);
    p.setPen(Qt::black);
    for (int line = 0; line * 20 < height; ++line)
        p.drawText(10, line * 20 + 15,
                   QStringLiteral("%1 The quick brown fox 截图 标注").arg(line));
    return shot;
}

} // namespace

// Every band count and odd size gives a file libpng reads back to exactly the same pixels,
// with the colour type the pixels need.
TEST(PngBands, LibpngReadsBackTheExactPixelsForEveryBandCountAndSize)
{
    const QSize sizes[] = {{1, 1}, {3, 257}, {257, 3}, {333, 211}, {1001, 65}};
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                      QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
                                      QImage::Format_RGBA8888};
    for (const QSize size : sizes) {
        for (const QImage::Format format : formats) {
            const QImage image = pattern(size.width(), size.height(), format);
            const QImage expected = image.convertToFormat(QImage::Format_RGBA8888);
            const bool translucent = image.hasAlphaChannel();
            for (const int bands : {0, 1, 2, 7, 64}) {
                for (const PngFilters filters : {PngFilters::adaptive, PngFilters::none}) {
                    for (const int level : {1, 9}) {
                        SCOPED_TRACE(testing::Message()
                                     << size.width() << "x" << size.height() << " format "
                                     << int(format) << " bands " << bands << " filters "
                                     << int(filters) << " level " << level);
                        const QByteArray file = encodePngBands(image, {level, filters, bands});
                        const Decoded back = decodeWithLibpng(file);
                        ASSERT_TRUE(back.ok);
                        EXPECT_EQ(back.colorType, translucent ? 6 : 2);
                        EXPECT_EQ(back.image, expected);
                    }
                }
            }
        }
    }
}

// An image with an alpha channel whose pixels are all opaque is written as RGB; one
// translucent pixel anywhere, even in the last row, keeps the alpha.
TEST(PngBands, AlphaIsKeptExactlyWhenSomePixelNeedsIt)
{
    QImage image = pattern(64, 40, QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(decodeWithLibpng(encodePngBands(image)).colorType, 2);
    image.setPixel(63, 39, qRgba(1, 2, 3, 254));
    const Decoded back = decodeWithLibpng(encodePngBands(image, {6, PngFilters::adaptive, 5}));
    EXPECT_EQ(back.colorType, 6);
    EXPECT_EQ(back.image, image.convertToFormat(QImage::Format_RGBA8888));
}

// Deflating in bands costs little: the file stays within a tenth of what libpng writes
// for the same pixels at the same level with its adaptive filters.
TEST(PngBands, BandsStayWithinATenthOfLibpngsSize)
{
    const QImage shot = opaqueDesktop(1280, 800);
    for (const int level : {1, 6}) {
        const QByteArray ours = encodePngBands(shot, {level, PngFilters::adaptive, 16});
        const QByteArray theirs = test::encodeWithLibpng(shot, level);
        ASSERT_FALSE(theirs.isEmpty());
        EXPECT_LE(double(ours.size()), 1.10 * double(theirs.size())) << "level " << level;
    }
}

TEST(PngBands, TheExportEncoderUsesTheBandsAndANullImageIsAnError)
{
    const QImage shot = opaqueDesktop(300, 200);
    for (const PngCompression compression : {PngCompression::standard, PngCompression::fast}) {
        const EncodedImage encoded = encodePng(shot, compression);
        ASSERT_TRUE(encoded.ok());
        EXPECT_EQ(decodeWithLibpng(encoded.data).image,
                  shot.convertToFormat(QImage::Format_RGBA8888));
    }
    EXPECT_FALSE(encodePng(QImage()).ok());
    EXPECT_TRUE(encodePngBands(QImage()).isEmpty());
}

// Encodings that start on every thread of the work pool at once (copies and saves of large
// images meeting) share their bands out on that same full pool: each still finishes, with the
// same file as alone.
TEST(PngBands, EncodingsOnEveryThreadOfThePoolAtOnceAllFinish)
{
    const QImage image = pattern(700, 900, QImage::Format_RGB32);
    const QByteArray alone = encodePngBands(image, {1, PngFilters::adaptive, 16});
    std::vector<QFuture<QByteArray>> encodings;
    for (int i = 0; i < workPool()->maxThreadCount() + 2; ++i)
        encodings.push_back(QtConcurrent::run(workPool(), [image] {
            return encodePngBands(image, {1, PngFilters::adaptive, 16});
        }));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(encodings.begin(), encodings.end(),
                               [](const QFuture<QByteArray> &f) { return f.isFinished(); });
        },
        60000));
    for (QFuture<QByteArray> &encoding : encodings)
        EXPECT_EQ(encoding.result(), alone);
}

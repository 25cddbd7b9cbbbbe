/*
 * Pushes synthetic pictures through the encoders, then reads the bytes back to check signature,
 * size, colour and alpha. HEIC is decoded with libheif directly and the other formats with Qt, and
 * both paths end in ARGB32, so one pixel comparison serves them all. Lossy formats get a
 * tolerance, lossless ones must match exactly. Format and quality defaults come from the
 * preference store, which the tests share, so a test that depends on a stored value sets it first.
 */
#include "core/ExportFormat.h"
#include "core/Prefs.h"

#include <QImage>
#include <QPainter>

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace vistrel;
using namespace Qt::StringLiterals;

namespace {

// An odd-sized capture with fully transparent corners around an opaque body.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on every run, so two encodings of this picture can be
    // compared by size or byte for byte.
    quint32 seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed type
            // would overflow with undefined behaviour.
            seed = seed * 1664525 + 1013904223;
            // The low bits of such a generator repeat quickly, so the upper 24 are used as red,
            // green and blue. The shift leaves the alpha byte zero, which does not matter in
            // RGB32.
            image.setPixel(x, y, seed >> 8);
        }
    return image;
}

QImage transparentCorners()
{
    QImage image(41, 31, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so the transparent background must be filled in
    // before the body is painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Covers x 6 to 34 and y 6 to 24, leaving a 6-pixel transparent border on each side. The tests
    // probe (20, 15) in the middle and the corners (0, 0) and (40, 30).
    painter.fillRect(6, 6, 29, 19, QColor(200, 40, 40));
    return image;
}

// Decodes HEIC with libheif into ARGB32 (alpha kept when the file has it).
QImage decodeHeic(const QByteArray &data)
{
    heif_context *context = heif_context_alloc();
    QImage result;
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    // The context reads straight from the bytes of data, which must therefore outlive it; it is
    // freed before returning. The && chain runs each step only when the one before succeeded, so a
    // failure leaves the result a null image and still reaches the releases below.
    if (heif_context_read_from_memory_without_copy(context, data.constData(),
                                                   static_cast<size_t>(data.size()), nullptr)
                .code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
                .code == heif_error_Ok) {
        int stride = 0;
        const uint8_t *plane =
            heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        QImage rgba(width, height, QImage::Format_RGBA8888);
        // Rows are copied one at a time because libheif may pad them: stride can be larger than
        // width * 4, and QImage has its own row length.
        for (int y = 0; y < height; ++y)
            std::memcpy(rgba.scanLine(y), plane + y * stride, static_cast<size_t>(width) * 4);
        result = rgba.convertToFormat(QImage::Format_ARGB32);
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return result;
}

QImage decode(ExportFormat format, const QByteArray &data)
{
    // Failure shows up as a null image, which the caller catches by comparing sizes before it
    // looks at pixels.
    if (format == ExportFormat::heic)
        return decodeHeic(data);
    return QImage::fromData(data, format == ExportFormat::jpg ? "jpeg" : format.ext().toLatin1())
        .convertToFormat(QImage::Format_ARGB32);
}

bool startsWithSignature(ExportFormat format, const QByteArray &data)
{
    switch (format.value) {
    case ExportFormat::png:
        return data.startsWith("\x89PNG\r\n\x1a\n");
    case ExportFormat::jpg:
        return data.startsWith("\xFF\xD8\xFF");
    case ExportFormat::heic:
        // An ISO media file starts with a four-byte box size, so the box type and major brand are
        // at offset 4. A file with another major brand fails here even if it could be decoded.
        return data.mid(4, 8) == "ftypheic";
    case ExportFormat::tiff:
        // TIFF may be in either byte order. The explicit length 4 is needed because both marks
        // contain a zero byte, at which a plain string literal would end: "MM\0*" would shrink to
        // "MM".
        return data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4));
    }
    return false;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    // The tolerance applies to colour only; alpha may differ by at most 2 whatever is passed. With
    // tolerance 12, a red of 200 accepts 188 to 212, while an alpha of 252 against 255 fails.
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= 2;
}

} // namespace

TEST(ExportFormat, CasesWithExtensionAndMimeType)
{
    struct Row {
        QString name, ext, mime;
        bool lossy;
    };
    // Rows stand in the order of the raw values, since the loop below uses one index for both
    // lists.
    const Row rows[] = {{u"PNG"_s, u"png"_s, u"image/png"_s, false},
                        {u"JPG"_s, u"jpg"_s, u"image/jpeg"_s, true},
                        {u"HEIC"_s, u"heic"_s, u"image/heic"_s, true},
                        {u"TIFF"_s, u"tiff"_s, u"image/tiff"_s, false}};
    const QList<ExportFormat> all = ExportFormat::allCases();
    // Must stop the test on a mismatch, because the loop indexes the list up to 3.
    ASSERT_EQ(all.size(), 4);
    for (int raw = 0; raw < 4; ++raw) {
        EXPECT_EQ(all[raw].raw(), raw);
        EXPECT_EQ(ExportFormat::fromRaw(raw), all[raw]);
        EXPECT_EQ(all[raw].name(), rows[raw].name);
        EXPECT_EQ(all[raw].ext(), rows[raw].ext);
        EXPECT_EQ(all[raw].mimeType(), rows[raw].mime);
        EXPECT_EQ(all[raw].lossy(), rows[raw].lossy);
    }
    // The values just outside each end of the range 0 to 3.
    for (const qint64 raw : {-1LL, 4LL})
        EXPECT_FALSE(ExportFormat::fromRaw(raw).has_value()) << raw;
}

TEST(ExportFormat, CurrentIsTheStoredChoiceOrPng)
{
    const std::pair<qint64, ExportFormat> cases[] = {{2, ExportFormat::heic},
                                                     {3, ExportFormat::tiff},
                                                     {4, ExportFormat::png},
                                                     {-1, ExportFormat::png}};
    for (const auto &[stored, expected] : cases) {
        Prefs::setExportFormat(stored);
        EXPECT_EQ(ExportFormat::current(), expected) << stored;
    }
    // Puts PNG, raw value 0, back so that the last stored value does not carry over to other tests
    // in the process.
    Prefs::setExportFormat(0);
}

TEST(ExportFormat, EachFormatWritesItsOwnFileKeepingOrFlatteningAlpha)
{
    const QImage source = transparentCorners();
    for (const ExportFormat format : ExportFormat::allCases()) {
        SCOPED_TRACE(format.name().toStdString());
        const EncodedImage encoded = format.encode(source, 0.9);
        ASSERT_TRUE(encoded.ok()) << encoded.error.toStdString();
        EXPECT_TRUE(startsWithSignature(format, encoded.data));

        const QImage back = decode(format, encoded.data);
        ASSERT_EQ(back.size(), source.size());
        // Zero demands the exact colour from PNG and TIFF.
        const int tolerance = format.lossy() ? 12 : 0;
        EXPECT_TRUE(near(back.pixel(20, 15), qRgb(200, 40, 40), tolerance))
            << std::hex << back.pixel(20, 15);
        if (format == ExportFormat::jpg) {
            // Transparency becomes white.
            EXPECT_TRUE(near(back.pixel(0, 0), qRgb(255, 255, 255), 8)) << back.pixel(0, 0);
            EXPECT_TRUE(near(back.pixel(40, 30), qRgb(255, 255, 255), 8));
        } else {
            // HEIC compresses the alpha plane too, so it may be off by a step or two.
            const int alphaTolerance = format.lossy() ? 4 : 0;
            // Only alpha is compared here, as the colour stored under a transparent pixel is not
            // visible.
            EXPECT_LE(qAlpha(back.pixel(0, 0)), alphaTolerance);
            EXPECT_LE(qAlpha(back.pixel(40, 30)), alphaTolerance);
            EXPECT_GE(qAlpha(back.pixel(20, 15)), 255 - alphaTolerance);
        }
    }
}

TEST(ExportFormat, PngIsLosslessAtBothSpeedsAndRgbWithoutAlpha)
{
    QImage opaque(64, 48, QImage::Format_RGB32);
    // The largest values are 63 * 4 = 252 and 47 * 5 = 235, so red and green are plain gradients
    // that never wrap; blue is reduced modulo 256.
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x)
            opaque.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    QImage translucent = opaque.convertToFormat(QImage::Format_ARGB32);
    // A single translucent pixel is enough to require the alpha channel in the file.
    translucent.setPixel(3, 3, qRgba(10, 20, 30, 128));

    struct Case {
        QImage image;
        char colorType; // of the IHDR chunk: 2 RGB, 6 RGBA
    };
    for (const Case &c : {Case{opaque, 2}, Case{translucent, 6}}) {
        for (const PngCompression compression : {PngCompression::standard, PngCompression::fast}) {
            const EncodedImage encoded = encodePng(c.image, compression);
            ASSERT_TRUE(encoded.ok()) << encoded.error.toStdString();
            // Offset 25 is 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 each of
            // width and height, and 1 of bit depth.
            EXPECT_EQ(encoded.data.at(25), c.colorType);
            const QImage back = QImage::fromData(encoded.data, "png");
            // Both sides are brought to one format first, so that only pixel values decide and not
            // how the decoder chose to store them.
            EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
                      c.image.convertToFormat(QImage::Format_ARGB32));
        }
    }
}

TEST(ExportFormat, QualityReachesTheLossyEncoders)
{
    // Noise compresses badly, so a change of quality shows clearly in the number of bytes.
    const QImage noisy = noise(96, 64);
    for (const ExportFormat format :
         {ExportFormat(ExportFormat::jpg), ExportFormat(ExportFormat::heic)}) {
        const EncodedImage low = format.encode(noisy, 0.5);
        const EncodedImage high = format.encode(noisy, 1.0);
        ASSERT_TRUE(low.ok() && high.ok()) << format.name().toStdString();
        EXPECT_LT(low.data.size(), high.data.size()) << format.name().toStdString();
    }
}

TEST(ExportFormat, StoredQualityIsUsedByDefault)
{
    const QImage noisy = noise(96, 64);
    Prefs::setJpegQuality(0.5);
    // Equal bytes prove that the stored quality was used. Checking two different values rules out
    // a fixed default that happens to match one of them.
    EXPECT_EQ(ExportFormat(ExportFormat::jpg).encode(noisy).data,
              ExportFormat(ExportFormat::jpg).encode(noisy, 0.5).data);
    Prefs::setJpegQuality(0.9);
    EXPECT_EQ(ExportFormat(ExportFormat::jpg).encode(noisy).data,
              ExportFormat(ExportFormat::jpg).encode(noisy, 0.9).data);
}

TEST(ExportFormat, FailureGivesNoBytesAndAReason)
{
    for (const ExportFormat format : ExportFormat::allCases()) {
        const EncodedImage encoded = format.encode(QImage(), 0.9);
        EXPECT_FALSE(encoded.ok()) << format.name().toStdString();
        EXPECT_TRUE(encoded.data.isEmpty());
        EXPECT_FALSE(encoded.error.isEmpty());
    }
    // JPEG cannot hold more than 65500 pixels a side: no bytes, and no other format instead.
    QImage wide(70000, 2, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    // Two rows keep the picture small in memory while its width alone breaks the limit.
    const EncodedImage tooWide = encodeJpeg(wide, 0.9);
    EXPECT_FALSE(tooWide.ok());
    EXPECT_TRUE(tooWide.data.isEmpty());
    EXPECT_FALSE(tooWide.error.isEmpty());
}

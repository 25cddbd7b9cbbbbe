/*
 * Turns a QImage into the bytes of an image file, in memory. The encoders refuse a null image
 * first and then return either bytes or an error text that starts with the format's name. PNG goes
 * to the band encoder, JPEG and TIFF share one path through Qt's writer into a buffer, and HEIC
 * drives libheif directly and collects the file through a write callback. No state is kept between
 * calls.
 */
#include "core/ImageEncoders.h"

#include "core/PngBands.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vistrel {

using namespace Qt::StringLiterals;

namespace {

// Quality 0…1 as the 0…100 that the encoders take.
int percent(double quality)
{
    // Tested before the clamp because NaN passes through std::clamp and has no defined rounding.
    // NaN and infinity give 90, 0.876 gives 88, 1.7 gives 100.
    if (!std::isfinite(quality))
        quality = 0.9;
    return static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
}

EncodedImage writeWithQt(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.canWrite())
        return EncodedImage::failure(QString::fromLatin1(format).toUpper() + u": "_s +
                                     writer.errorString());
    // A negative quality leaves the writer's default in place; TIFF passes -1 for that.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return EncodedImage::failure(QString::fromLatin1(format).toUpper() + u": "_s +
                                     writer.errorString());
    return {bytes, {}};
}

// unique_ptr skips the deleter on null, which lets the raw pointers below be wrapped before the
// error is checked.
struct HeifDeleter {
    void operator()(heif_context *c) const { heif_context_free(c); }
    void operator()(heif_encoder *e) const { heif_encoder_release(e); }
    void operator()(heif_image *i) const { heif_image_release(i); }
    void operator()(heif_encoding_options *o) const { heif_encoding_options_free(o); }
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
template <typename T> using HeifPtr = std::unique_ptr<T, HeifDeleter>;

heif_error heifWrite(heif_context *, const void *data, size_t size, void *userdata)
{
    // Appending keeps the file whole if libheif hands it over in several pieces; userdata is the
    // array given to heif_context_write().
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data),
                                                static_cast<qsizetype>(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

QString heifMessage(const heif_error &error)
{
    return u"HEIC: "_s + QString::fromUtf8(error.message ? error.message : "unknown error");
}

} // namespace

EncodedImage encodePng(const QImage &image, PngCompression compression)
{
    if (image.isNull())
        return EncodedImage::failure(u"PNG: empty image"_s);
    PngBandOptions options;
    if (compression == PngCompression::fast) {
        options.level = 1;
        options.filters = PngFilters::none;
    }
    QByteArray out = encodePngBands(image, options);
    // The image is known not to be null here, so an empty result is put down to memory.
    if (out.isEmpty())
        return EncodedImage::failure(u"PNG: out of memory"_s);
    return {out, {}};
}

EncodedImage encodeJpeg(const QImage &image, double quality)
{
    if (image.isNull())
        return EncodedImage::failure(u"JPEG: empty image"_s);
    if (!image.hasAlphaChannel())
        return writeWithQt(image, "jpeg", percent(quality));
    QImage flat(image.size(), QImage::Format_RGB32);
    // The painter mixes the pixel values as they are, so the source's colour space stays right for
    // the result. Black with alpha 128 becomes grey 127 on the white.
    flat.setColorSpace(image.colorSpace());
    flat.fill(Qt::white);
    {
        // The inner block ends the painter before flat is handed to the writer.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    return writeWithQt(flat, "jpeg", percent(quality));
}

EncodedImage encodeHeic(const QImage &image, double quality)
{
    if (image.isNull())
        return EncodedImage::failure(u"HEIC: empty image"_s);
    const bool alpha = image.hasAlphaChannel();
    // Both formats store their bytes in the order R, G, B (and A) on any machine, matching
    // libheif's interleaved layout, and the alpha is not premultiplied.
    const QImage rows =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);

    // Declared first and so released last, after the encoder and the handle obtained from it.
    HeifPtr<heif_context> context(heif_context_alloc());
    if (!context)
        return EncodedImage::failure(u"HEIC: out of memory"_s);
    heif_encoder *rawEncoder = nullptr;
    heif_error error =
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    HeifPtr<heif_encoder> encoder(rawEncoder);
    if (error.code != heif_error_Ok)
        return EncodedImage::failure(heifMessage(error));
    heif_encoder_set_lossy_quality(encoder.get(), percent(quality));
    // x265's own default; libheif's "slow" takes about 2.5 times as long for 3% less.
    heif_encoder_set_parameter_string(encoder.get(), "preset", "medium");

    heif_image *rawImage = nullptr;
    error = heif_image_create(rows.width(), rows.height(), heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              &rawImage);
    HeifPtr<heif_image> heifImage(rawImage);
    if (error.code != heif_error_Ok)
        return EncodedImage::failure(heifMessage(error));
    // Interleaved pixels form one plane; 8 is the depth of a channel, not of a pixel.
    error = heif_image_add_plane(heifImage.get(), heif_channel_interleaved, rows.width(),
                                 rows.height(), 8);
    if (error.code != heif_error_Ok)
        return EncodedImage::failure(heifMessage(error));
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    // libheif may pad its rows, so they are copied singly: a row of 5 RGB pixels is 15 bytes
    // whatever the stride.
    const size_t rowBytes = static_cast<size_t>(rows.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < rows.height(); ++y)
        std::memcpy(plane + static_cast<qsizetype>(y) * stride, rows.constScanLine(y), rowBytes);

    HeifPtr<heif_encoding_options> options(heif_encoding_options_alloc());
    options->save_alpha_channel = alpha ? 1 : 0;
    heif_image_handle *rawHandle = nullptr;
    // Encoding adds the image to the context; the file's bytes come out at heif_context_write()
    // below.
    error = heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), options.get(),
                                      &rawHandle);
    HeifPtr<heif_image_handle> handle(rawHandle);
    if (error.code != heif_error_Ok)
        return EncodedImage::failure(heifMessage(error));

    QByteArray out;
    heif_writer writer{1, heifWrite};
    error = heif_context_write(context.get(), &writer, &out);
    // Bytes that arrived before a failure are dropped along with out.
    if (error.code != heif_error_Ok)
        return EncodedImage::failure(heifMessage(error));
    return {out, {}};
}

EncodedImage encodeTiff(const QImage &image)
{
    if (image.isNull())
        return EncodedImage::failure(u"TIFF: empty image"_s);
    return writeWithQt(image, "tiff", -1);
}

} // namespace vistrel

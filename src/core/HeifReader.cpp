/*
 * Decodes HEIF bytes held in memory into a QImage through libheif. A caller can probe the head of
 * a file first; decoding then goes from a context over the bytes to the primary image's handle,
 * checks the declared size, decodes to interleaved RGB or RGBA and copies the rows into a QImage
 * tagged with the file's colour space. A failing step returns at once with a null image and
 * whatever size was known by then.
 */
#include "core/HeifReader.h"

#include <QColorSpace>

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace vistrel {

namespace {

// The const overloads let the same alias own handles and images held as pointers to const.
struct HeifDeleter {
    void operator()(heif_context *c) const { heif_context_free(c); }
    void operator()(const heif_image_handle *h) const { heif_image_handle_release(h); }
    void operator()(const heif_image *i) const { heif_image_release(i); }
    void operator()(heif_decoding_options *o) const { heif_decoding_options_free(o); }
    void operator()(heif_color_profile_nclx *n) const { heif_nclx_color_profile_free(n); }
};
template <typename T> using HeifPtr = std::unique_ptr<T, HeifDeleter>;

QColorSpace colorSpaceOf(const heif_image_handle *handle)
{
    // An embedded ICC profile wins, but one that Qt cannot parse falls through to the nclx
    // primaries below.
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle);
    if (iccSize > 0) {
        QByteArray icc(qsizetype(iccSize), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) {
            const QColorSpace space = QColorSpace::fromIccProfile(icc);
            if (space.isValid())
                return space;
        }
    }
    heif_color_profile_nclx *rawNclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &rawNclx).code == heif_error_Ok) {
        const HeifPtr<heif_color_profile_nclx> nclx(rawNclx);
        if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1)
            return QColorSpace(QColorSpace::DisplayP3);
    }
    return QColorSpace(QColorSpace::SRgb);
}

} // namespace

namespace HeifReader {

bool recognizes(const QByteArray &head)
{
    if (head.size() < 12)
        return false;
    // The cap at 1 MiB keeps the length within int even when a whole file is passed.
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()),
                               int(std::min<qsizetype>(head.size(), 1 << 20))) ==
           heif_filetype_yes_supported;
}

Decoded decode(const QByteArray &data, qint64 largestBytes)
{
    Decoded decoded;
    const HeifPtr<heif_context> context(heif_context_alloc());
    if (!context)
        return decoded;
    // The context reads straight from data's buffer, so data must stay alive and unchanged until
    // the context is released on return.
    if (heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                   size_t(data.size()), nullptr)
            .code != heif_error_Ok)
        return decoded;
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return decoded;
    const HeifPtr<const heif_image_handle> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width > 0 && height > 0) {
        decoded.size = QSize(width, height);
        // Widening to qint64 first matters: 40000 x 30000 x 4 is 4,800,000,000, which does not fit
        // 32 bits. The size is already set, so a refusal still tells it.
        if (qint64(width) * height * 4 > largestBytes) {
            decoded.tooLarge = true;
            return decoded;
        }
    }

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const HeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
    heif_image *rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          options.get())
            .code != heif_error_Ok)
        return decoded;
    const HeifPtr<const heif_image> image(rawImage);
    // The decoded size, with the file's turn applied.
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || w <= 0 || h <= 0 || stride <= 0)
        return decoded;
    // The format must say how alpha is stored, or the conversion below would multiply the colours
    // twice or not at all.
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    QImage out(w, h,
               !alpha          ? QImage::Format_RGB888
               : premultiplied ? QImage::Format_RGBA8888_Premultiplied
                               : QImage::Format_RGBA8888);
    if (out.isNull())
        return decoded;
    // Rows are copied singly because the two strides can differ: 5 RGB pixels take 15 bytes, while
    // a QImage line is padded to 16.
    const size_t rowBytes = size_t(w) * (alpha ? 4 : 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.scanLine(y), plane + qsizetype(y) * stride, rowBytes);
    // This tags the pixels without changing them, and the conversion below carries the tag over.
    out.setColorSpace(colorSpaceOf(handle.get()));
    // The formats the rest of the program draws and encodes fastest.
    decoded.image =
        out.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    decoded.size = decoded.image.size();
    return decoded;
}

} // namespace HeifReader

} // namespace vistrel

/*
 * Maps the stored format number to a file extension, a MIME type and an encoder. The case value
 * indexes the row table directly, so the rows must follow the order of the cases.
 */
#include "core/ExportFormat.h"

#include "core/Prefs.h"

namespace vistrel {

using namespace Qt::StringLiterals;

std::optional<ExportFormat> ExportFormat::fromRaw(qint64 raw)
{
    if (raw < png || raw > tiff)
        return std::nullopt;
    return ExportFormat(static_cast<Case>(raw));
}

ExportFormat ExportFormat::current()
{
    return fromRaw(Prefs::exportFormat()).value_or(png);
}

QList<ExportFormat> ExportFormat::allCases()
{
    return {png, jpg, heic, tiff};
}

namespace {
struct Row {
    const char *ext;
    const char *mimeType;
};
// By raw value.
constexpr Row rows[] = {
    {"png", "image/png"}, {"jpg", "image/jpeg"}, {"heic", "image/heic"}, {"tiff", "image/tiff"}};
} // namespace

QString ExportFormat::name() const
{
    return ext().toUpper();
}

QString ExportFormat::ext() const
{
    // The index is not checked here; fromRaw() keeps stored numbers within the table.
    return QString::fromLatin1(rows[value].ext);
}

QString ExportFormat::mimeType() const
{
    return QString::fromLatin1(rows[value].mimeType);
}

EncodedImage ExportFormat::encode(const QImage &image) const
{
    // PNG and TIFF skip the preference and pass 1.0, which the overload below does not use for
    // them.
    return encode(image, lossy() ? Prefs::jpegQuality() : 1.0);
}

EncodedImage ExportFormat::encode(const QImage &image, double quality) const
{
    switch (value) {
    case png:
        return encodePng(image);
    case jpg:
        return encodeJpeg(image, quality);
    case heic:
        return encodeHeic(image, quality);
    case tiff:
        return encodeTiff(image);
    }
    // Reached only by a value outside the cases; the caller gets a failure with a message.
    return EncodedImage::failure(u"unknown image format"_s);
}

} // namespace vistrel

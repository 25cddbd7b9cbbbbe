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

QString ExportFormat::name() const
{
    return ext().toUpper();
}

QString ExportFormat::ext() const
{
    switch (value) {
    case png:
        return u"png"_s;
    case jpg:
        return u"jpg"_s;
    case heic:
        return u"heic"_s;
    case tiff:
        return u"tiff"_s;
    }
    return {};
}

QString ExportFormat::mimeType() const
{
    switch (value) {
    case png:
        return u"image/png"_s;
    case jpg:
        return u"image/jpeg"_s;
    case heic:
        return u"image/heic"_s;
    case tiff:
        return u"image/tiff"_s;
    }
    return {};
}

EncodedImage ExportFormat::encode(const QImage &image) const
{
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
    return EncodedImage::failure(u"unknown image format"_s);
}

} // namespace vistrel

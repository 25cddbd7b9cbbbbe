#pragma once

#include "core/ImageEncoders.h"

#include <QList>
#include <QString>

#include <optional>

namespace vistrel {

// The file format of saved captures (chosen in the settings window) with its encoder.
class ExportFormat {
public:
    enum Case : int { png, jpg, heic, tiff };

    constexpr ExportFormat(Case value) : value(value) {}

    // 0…3 give a case, anything else nothing.
    static std::optional<ExportFormat> fromRaw(qint64 raw);
    // The stored choice; a value outside the cases reads as png.
    static ExportFormat current();
    static QList<ExportFormat> allCases();

    int raw() const { return value; }
    QString name() const;     // "PNG", "JPG", "HEIC", "TIFF"
    QString ext() const;      // "png", "jpg", "heic", "tiff"
    QString mimeType() const; // "image/png", …
    bool lossy() const { return value == jpg || value == heic; }

    // The image as one file of this format, at the stored quality (JPG and HEIC).
    EncodedImage encode(const QImage &image) const;
    // The same with the given quality (0…1; ignored by PNG and TIFF).
    EncodedImage encode(const QImage &image, double quality) const;

    friend bool operator==(ExportFormat, ExportFormat) = default;

    Case value;
};

} // namespace vistrel

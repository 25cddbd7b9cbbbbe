// The picture half of the feedback client: any image the user attaches becomes one JPEG
// small enough for the service.

#include "feedback/VistrelFeedback.h"

#include "core/HeifReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace vistrel {

namespace {

constexpr int kMaxPasses = 6;
constexpr double kShrink = 0.7;
constexpr int kQualities[] = {92, 85, 78, 70, 60, 50, 40};
// The largest HEIF picture read: as large as an image opened for annotation may be.
constexpr qint64 kLargestHeifBytes = 60000LL * 8192 * 4;

// The image no larger than `limit` pixels on its longer side, orientation applied; never
// enlarged. Decoders that can scale while they decode (JPEG) are asked to.
QImage thumbnail(QImageReader &reader, int limit)
{
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (raw.isValid() && std::max(raw.width(), raw.height()) > limit)
        reader.setScaledSize(raw.scaled(limit, limit, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (std::max(image.width(), image.height()) > limit)
        image = image.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The picture at the given size on opaque white, so transparent parts turn white.
QImage onWhite(const QImage &picture, QSize size)
{
    QImage canvas(size, QImage::Format_RGB32);
    if (canvas.isNull())
        return {};
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), picture);
    painter.end();
    return canvas;
}

// The picture as a JPEG data URL of at most maxImageBytes bytes: lower qualities first,
// then smaller sizes.
std::optional<QString> jpegOf(const QImage &picture)
{
    if (picture.isNull())
        return std::nullopt;
    double factor = 1.0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const QSize size(std::max(1, int(picture.width() * factor)),
                         std::max(1, int(picture.height() * factor)));
        const QImage canvas = onWhite(picture, size);
        if (canvas.isNull())
            return std::nullopt;
        for (const int quality : kQualities) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, QByteArrayLiteral("jpeg"));
            writer.setQuality(quality);
            if (!writer.write(canvas))
                return std::nullopt;
            if (jpeg.size() <= VistrelFeedback::maxImageBytes)
                return QStringLiteral("data:image/jpeg;base64,") +
                       QString::fromLatin1(jpeg.toBase64());
        }
        factor *= kShrink;
    }
    return std::nullopt;
}

// A HEIC or HEIF file (the program's own screenshots can be), read with libheif as when an
// image is opened for annotation; nothing when the data is no HEIF file.
std::optional<std::optional<QString>> heifDataURL(const QByteArray &data)
{
    if (!HeifReader::recognizes(data.left(64)))
        return std::nullopt;
    QImage picture = HeifReader::decode(data, kLargestHeifBytes).image;
    if (picture.isNull())
        return std::optional<QString>();
    const int limit = VistrelFeedback::maxImageSide;
    if (std::max(picture.width(), picture.height()) > limit)
        picture = picture.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return jpegOf(picture);
}

} // namespace

std::optional<QString> VistrelFeedback::jpegDataURL(QImageReader &reader)
{
    const QSize raw = reader.size();
    const int width = raw.isValid() ? raw.width() : 0;
    const int height = raw.isValid() ? raw.height() : 0;
    const int limit =
        width == 0 && height == 0 ? maxImageSide : std::min(std::max(width, height), maxImageSide);
    return jpegOf(thumbnail(reader, limit));
}

std::optional<QString> VistrelFeedback::prepareImage(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return std::nullopt;
    // A regular file only: reading a FIFO or a device named like a picture would hold the
    // worker for ever.
    const QString path = fileURL.toLocalFile();
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (HeifReader::recognizes(file.peek(64))) {
        if (const auto heif = heifDataURL(file.readAll()))
            return *heif;
        return std::nullopt;
    }
    file.close();
    QImageReader reader(path);
    if (!reader.canRead())
        return std::nullopt;
    return jpegDataURL(reader);
}

std::optional<QString> VistrelFeedback::prepareImage(const QByteArray &data)
{
    if (const auto heif = heifDataURL(data))
        return *heif;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return std::nullopt;
    return jpegDataURL(reader);
}

} // namespace vistrel

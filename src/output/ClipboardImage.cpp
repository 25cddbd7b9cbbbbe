#include "output/ClipboardImage.h"

#include "core/ImageEncoders.h"
#include "core/PerfMonitor.h"

#include <QElapsedTimer>

namespace vistrel {

namespace {
const QString kPng = QStringLiteral("image/png");
const QString kQtImage = QStringLiteral("application/x-qt-image");
} // namespace

ClipboardImage::ClipboardImage(const QImage &image) : image_(image) {}

QStringList ClipboardImage::formats() const
{
    return {kPng, kQtImage};
}

bool ClipboardImage::hasFormat(const QString &mimeType) const
{
    return mimeType == kPng || mimeType == kQtImage;
}

QByteArray ClipboardImage::png() const
{
    QMutexLocker lock(&lock_);
    if (!encoded_) {
        encoded_ = true;
        // A paste waits for this, so the fast setting: about a fifth bigger, several
        // times quicker than the standard one.
        QElapsedTimer timer;
        timer.start();
        const EncodedImage encoded = encodePng(image_, PngCompression::fast);
        png_ = encoded.ok() ? encoded.data : QByteArray();
        PerfMonitor::log(QStringLiteral("剪贴板 PNG：%1x%2 %3 字节 %4 ms")
                             .arg(image_.width())
                             .arg(image_.height())
                             .arg(png_.size())
                             .arg(timer.elapsed()));
    }
    return png_;
}

QVariant ClipboardImage::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == kQtImage || (mimeType == kPng && type.id() == QMetaType::QImage))
        return image_;
    if (mimeType == kPng) {
        const QByteArray data = png();
        return data.isEmpty() ? QVariant() : QVariant(data);
    }
    return {};
}

} // namespace vistrel

#include "output/ClipboardImage.h"

#include "core/ImageEncoders.h"
#include "core/PerfMonitor.h"
#include "core/WorkPool.h"
#include "platform/ClipboardRequestHold.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageWriter>
#include <QtConcurrent>

#include <mutex>
#include <utility>

namespace vistrel {

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kQtImage = QStringLiteral("application/x-qt-image");

std::function<void()> &encodingHook()
{
    static std::function<void()> hook;
    return hook;
}

QByteArray encodeForClipboard(const QImage &image)
{
    if (const std::function<void()> &hook = encodingHook())
        hook();
    // A paste may wait for this, so the fast setting: about a fifth bigger, several times
    // quicker than the standard one.
    QElapsedTimer timer;
    timer.start();
    const EncodedImage encoded = encodePng(image, PngCompression::fast);
    const QByteArray png = encoded.ok() ? encoded.data : QByteArray();
    PerfMonitor::log(QStringLiteral("剪贴板 PNG：%1x%2 %3 字节 %4 ms")
                         .arg(image.width())
                         .arg(image.height())
                         .arg(png.size())
                         .arg(timer.elapsed()));
    return png;
}

// The image types other programs are offered besides PNG, as Qt would offer them for an
// image: every one an image writer here makes, but icons, which hold a shrunken copy.
const QList<QByteArray> &otherTypes()
{
    static const QList<QByteArray> types = [] {
        const QList<QByteArray> icons{"image/vnd.microsoft.icon", "image/x-icns"};
        QList<QByteArray> found;
        for (const QByteArray &type : QImageWriter::supportedMimeTypes()) {
            if (type != "image/png" && !icons.contains(type) &&
                !QImageWriter::imageFormatsForMimeType(type).isEmpty())
                found << type;
        }
        return found;
    }();
    return types;
}

} // namespace

struct ClipboardImage::Contents {
    QFuture<QByteArray> png;
    qreal scale = 1;
    std::mutex mutex;
    QImage image; // until the PNG is ready

    // The image at its scale: the bitmap while there is one, else the PNG decoded. Any thread.
    QImage bitmap()
    {
        {
            const std::lock_guard lock(mutex);
            if (!image.isNull())
                return image;
        }
        QImage decoded = QImage::fromData(png.result(), "png");
        decoded.setDevicePixelRatio(scale);
        return decoded;
    }

    // The answers for another program's paste, target by target. Any thread.
    static ClipboardTargets targets(const std::shared_ptr<Contents> &contents)
    {
        return [contents](const QByteArray &target) -> std::optional<ClipboardAnswer> {
            if (target == "TARGETS") {
                QList<QByteArray> names{"TARGETS", "MULTIPLE", "TIMESTAMP", "image/png",
                                        kQtImage.toLatin1()};
                names << otherTypes();
                return ClipboardAnswer{"ATOM", QtFuture::makeReadyFuture(names.join('\n'))};
            }
            // Another Qt program asks for Qt's own type: any file format its image reader
            // knows, the PNG as good as any.
            if (target == "image/png" || target == kQtImage.toLatin1())
                return ClipboardAnswer{target, contents->png};
            if (!otherTypes().contains(target))
                return std::nullopt;
            const QByteArray format = QImageWriter::imageFormatsForMimeType(target).constFirst();
            return ClipboardAnswer{target, QtConcurrent::run(workPool(), [contents, format] {
                                       return encodeAs(contents->bitmap(), format);
                                   })};
        };
    }

    static QByteArray encodeAs(const QImage &image, const QByteArray &format)
    {
        QElapsedTimer timer;
        timer.start();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (image.isNull() || !writer.write(image))
            bytes.clear();
        PerfMonitor::log(QStringLiteral("剪贴板 %1：%2x%3 %4 字节 %5 ms")
                             .arg(QString::fromLatin1(format))
                             .arg(image.width())
                             .arg(image.height())
                             .arg(bytes.size())
                             .arg(timer.elapsed()));
        return bytes;
    }
};

ClipboardImage::ClipboardImage(const QImage &image)
    : ClipboardImage(image, QtConcurrent::run(workPool(), encodeForClipboard, image))
{
}

ClipboardImage::ClipboardImage(const QImage &image, QFuture<QByteArray> png)
    : contents_(std::make_shared<Contents>())
{
    contents_->png = std::move(png);
    contents_->scale = image.devicePixelRatio();
    contents_->image = image;
    // Qt would answer another program's paste on the main thread: converting the image there,
    // waiting there for a PNG still being made, writing it from there piece by piece of up to
    // 16 MB. Every paste goes to a thread of our own instead, while this is what the
    // clipboard holds, with the contents it holds.
    server_ = ClipboardRequestHold::serve([this] {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (QCoreApplication::closingDown() || !clipboard || !clipboard->ownsClipboard() ||
            clipboard->mimeData() != this)
            return ClipboardTargets();
        return Contents::targets(contents_);
    });
    // A watcher that dies with this object: the clipboard may drop it before the encoding
    // ends (a continuation with this as its context would then run on a deleted object).
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this] {
        const QFuture<QByteArray> &ready = contents_->png;
        if (ready.resultCount() == 0 || ready.resultAt(0).isEmpty())
            return;
        QImage dropped;
        {
            const std::lock_guard lock(contents_->mutex);
            dropped = std::exchange(contents_->image, QImage());
        }
        // Let go on the pool: giving a very large bitmap back to the system takes a while,
        // and this may be its last holder.
        (void)QtConcurrent::run(workPool(), [dropped = std::move(dropped)] {});
    });
    watcher->setFuture(contents_->png);
}

ClipboardImage::~ClipboardImage()
{
    // Pastes already taken go on with the contents of their moment.
    ClipboardRequestHold::stopServing(server_);
}

QImage ClipboardImage::image() const
{
    return contents_->bitmap();
}

void ClipboardImage::setEncodingHook(std::function<void()> hook)
{
    encodingHook() = std::move(hook);
}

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
    // Waits for the one encoding; one still queued behind other work runs right here.
    return contents_->png.result();
}

QVariant ClipboardImage::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == kQtImage || (mimeType == kPng && type.id() == QMetaType::QImage))
        return image();
    if (mimeType == kPng) {
        const QByteArray data = png();
        return data.isEmpty() ? QVariant() : QVariant(data);
    }
    return {};
}

} // namespace vistrel

#include "output/ClipboardImage.h"

#include "core/ImageEncoders.h"
#include "core/PerfMonitor.h"
#include "core/WorkPool.h"
#include "platform/ClipboardRequestHold.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QtConcurrent>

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

} // namespace

ClipboardImage::ClipboardImage(const QImage &image)
    : ClipboardImage(image, QtConcurrent::run(workPool(), encodeForClipboard, image))
{
}

ClipboardImage::ClipboardImage(const QImage &image, QFuture<QByteArray> png)
    : image_(image), scale_(image.devicePixelRatio()), png_(std::move(png))
{
    // Qt answers another program's paste on the main thread, right away: one that needs
    // the PNG before it is ready waits aside until it is, instead of the main thread waiting
    // in png(). A request for several targets at once may name the PNG too.
    pasteHold_ = ClipboardRequestHold::hold([this](const QByteArray &target) {
        return (target == "image/png" || target == "MULTIPLE") && !png_.isFinished();
    });
    // Once ready, Qt would write the PNG to the pasting program from the main thread, piece
    // by piece of up to 16 MB: it goes from a thread of our own instead, while this is what
    // the clipboard holds.
    pngServer_ = ClipboardRequestHold::serve([this](const QByteArray &target) {
        if (target != "image/png" || !png_.isFinished() || png_.resultCount() == 0)
            return QByteArray();
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard || !clipboard->ownsClipboard() || clipboard->mimeData() != this)
            return QByteArray();
        return png_.resultAt(0);
    });
    // A watcher that dies with this object: the clipboard may drop it before the encoding
    // ends (a continuation with this as its context would then run on a deleted object).
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this] {
        if (png_.resultCount() > 0 && !png_.resultAt(0).isEmpty()) {
            // Let go on the pool: giving a very large bitmap back to the system takes a
            // while, and this may be its last holder.
            (void)QtConcurrent::run(workPool(), [dropped = std::exchange(image_, QImage())] {});
        }
        ClipboardRequestHold::release(pasteHold_);
    });
    watcher->setFuture(png_);
}

ClipboardImage::~ClipboardImage()
{
    // Replaced before its PNG was ready: the held pastes are answered with what the
    // clipboard holds now (or refused, being older than it). Pastes already being served
    // go on with their own share of the bytes.
    ClipboardRequestHold::stopServing(pngServer_);
    ClipboardRequestHold::release(pasteHold_);
}

QImage ClipboardImage::image() const
{
    if (!image_.isNull())
        return image_;
    QImage decoded = QImage::fromData(png(), "png");
    decoded.setDevicePixelRatio(scale_);
    return decoded;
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
    return png_.result();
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

#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QMimeData>

#include <functional>

namespace vistrel {

// An image on the clipboard, offered as PNG and as the image itself (programs of our own
// get that, with its scale). Copying stays instant: the PNG is encoded on the thread pool
// from the moment the object is made, so a paste usually finds it ready instead of blocking
// the thread that serves the clipboard (the main thread when another program pastes).
// Once the PNG is there the bitmap itself is let go (a full screen is 16 MB or more, the
// PNG a fraction of that); a request for the image then decodes the PNG.
class ClipboardImage : public QMimeData {
    Q_OBJECT
public:
    explicit ClipboardImage(const QImage &image);
    // The same with a PNG of the image that is already being made elsewhere (a save that
    // encodes the same pixels).
    ClipboardImage(const QImage &image, QFuture<QByteArray> png);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The PNG bytes (empty when the image cannot be encoded). A request that comes before
    // the encoding is done waits for that same encoding; the image is encoded once.
    QByteArray png() const;

    // Called on the encoding thread as each encoding begins (tests count and hold encodings
    // with it). Set it while no encoding runs; an empty function removes it.
    static void setEncodingHook(std::function<void()> hook);

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QImage image() const;

    mutable QImage image_; // until the PNG is ready
    qreal scale_ = 1;
    QFuture<QByteArray> png_;
};

} // namespace vistrel

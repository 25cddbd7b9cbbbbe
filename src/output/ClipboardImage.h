#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QMimeData>

#include <functional>
#include <memory>

namespace vistrel {

// An image on the clipboard, offered as PNG and as the image itself (programs of our own
// get that, with its scale). Copying stays instant: the PNG is encoded on the work pool from
// the moment the object is made. Other programs' pastes are answered from a thread of our own
// (ClipboardRequestHold, ClipboardPngServer), a paste that comes before the PNG is ready once
// it is; the other image types offered are converted on the work pool when asked for. The
// main thread, which serves the clipboard, waits neither for an encoding nor for a transfer.
// Once the PNG is there the bitmap itself is let go (a full screen is 16 MB or more, the
// PNG a fraction of that); a request for the image then decodes the PNG.
class ClipboardImage : public QMimeData {
    Q_OBJECT
public:
    explicit ClipboardImage(const QImage &image);
    // The same with a PNG of the image that is already being made elsewhere (a save that
    // encodes the same pixels).
    ClipboardImage(const QImage &image, QFuture<QByteArray> png);
    ~ClipboardImage() override;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The PNG bytes (empty when the image cannot be encoded). A call that comes before the
    // encoding is done waits for that same encoding; the image is encoded once.
    QByteArray png() const;

    // Called on the encoding thread as each encoding begins (tests count and hold encodings
    // with it). Set it while no encoding runs; an empty function removes it.
    static void setEncodingHook(std::function<void()> hook);

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QImage image() const;

    // What other programs' pastes are answered from, on other threads too.
    struct Contents;
    std::shared_ptr<Contents> contents_;
    quint64 server_ = 0; // serves other programs' pastes off the main thread
};

} // namespace vistrel

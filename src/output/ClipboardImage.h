#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QMutex>

namespace vistrel {

// An image on the clipboard that becomes PNG only when a program asks for PNG: copying
// stays instant, and nobody pays for an encoding that no paste needs. Programs of our own
// get the image itself, with its scale.
class ClipboardImage : public QMimeData {
    Q_OBJECT
public:
    explicit ClipboardImage(const QImage &image);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The PNG bytes, encoded on first request and kept.
    QByteArray png() const;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QImage image_;
    mutable QMutex lock_;
    mutable QByteArray png_;
    mutable bool encoded_ = false;
};

} // namespace vistrel

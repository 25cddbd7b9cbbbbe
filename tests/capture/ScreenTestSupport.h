#pragma once

#include "platform/X11ScreenGrabber.h"
#include "platform/XConnection.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vistrel::test {

// A window that paints a fixed picture: a solid colour, or noise that no two places of
// the screen share (so an offset or a wrong screen shows at once).
class PictureWindow : public QWidget {
public:
    PictureWindow(const QRect &geometry, Qt::WindowFlags flags, QColor solid = {})
        : QWidget(nullptr, flags)
    {
        picture_ = QImage(geometry.size(), QImage::Format_RGB32);
        if (solid.isValid()) {
            picture_.fill(solid);
        } else {
            QRandomGenerator random(geometry.width() * 7919 + geometry.height());
            for (int y = 0; y < picture_.height(); ++y) {
                auto *line = reinterpret_cast<quint32 *>(picture_.scanLine(y));
                for (int x = 0; x < picture_.width(); ++x)
                    line[x] = 0xff000000u | (random.generate() & 0xffffffu);
            }
        }
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
    }
    const QImage &picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
    }

private:
    QImage picture_;
};

inline Qt::WindowFlags overrideRedirect()
{
    return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
}

// What the desktop shows in the rectangle (global coordinates); null when it cannot be read.
inline QImage screenAt(const QRect &rect)
{
    static XConnection connection;
    static X11ScreenGrabber grabber(&connection, X11ScreenGrabber::Transfer::PlainGetImage);
    QString error;
    return grabber.grab(rect, false, &error);
}

// Waits until the desktop shows the picture at the given place.
inline bool waitUntilShown(const QImage &picture, const QPoint &at, int timeoutMs = 10000)
{
    return waitUntil(
        [&] {
            const QImage shown = screenAt(QRect(at, picture.size()));
            return !shown.isNull() && shown == picture.convertToFormat(shown.format());
        },
        timeoutMs);
}

// The whole desktop as ImageMagick's `import` sees it.
inline QImage importRoot()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("root.png"));
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), file});
    if (!import.waitForFinished(30000) || import.exitCode() != 0)
        return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ between two images of equal size (alpha ignored).
inline qint64 differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const quint32 *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const quint32 *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            count += (p[col] & 0xffffffu) != (q[col] & 0xffffffu);
    }
    return count;
}

} // namespace vistrel::test

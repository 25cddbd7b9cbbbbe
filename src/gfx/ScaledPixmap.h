#pragma once

#include <QImage>
#include <QPixmap>
#include <QSizeF>

namespace vistrel::gfx {

// An image prepared for the screen at the size it is shown: scaled (smoothly) once per size
// instead of on every repaint, and drawn at its size in points on any screen density.
class ScaledPixmap {
public:
    void setImage(const QImage &image);
    const QImage &image() const { return image_; }

    // The image at `points` for a screen of `ratio` device pixels per point.
    const QPixmap &at(QSizeF points, qreal ratio);

private:
    QImage image_;
    QPixmap pixmap_;
};

} // namespace vistrel::gfx

/*
 * Holds a source image and one pixmap derived from it. setImage drops the pixmap, and at rebuilds
 * it when the device size or ratio differs from the last request.
 */
#include "gfx/ScaledPixmap.h"

namespace vistrel::gfx {

void ScaledPixmap::setImage(const QImage &image)
{
    image_ = image;
    pixmap_ = QPixmap();
}

const QPixmap &ScaledPixmap::at(QSizeF points, qreal ratio)
{
    const QSize device = (points * ratio).toSize();
    if (device.isEmpty() || image_.isNull()) {
        pixmap_ = QPixmap();
        return pixmap_;
    }
    if (pixmap_.size() != device || pixmap_.devicePixelRatio() != ratio) {
        QImage pixels = device == image_.size() ? image_
                                                : image_.scaled(device, Qt::IgnoreAspectRatio,
                                                                Qt::SmoothTransformation);
        // Detaches from image_, so the source keeps its own pixel ratio.
        pixels.setDevicePixelRatio(1);
        pixmap_ = QPixmap::fromImage(pixels);
        pixmap_.setDevicePixelRatio(ratio);
    }
    return pixmap_;
}

} // namespace vistrel::gfx

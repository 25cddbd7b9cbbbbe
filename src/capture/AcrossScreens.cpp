/*
 * Paints, for each capture that meets the area, the shared rectangle from the capture's pixels
 * into the output's pixels. The first usable capture sets the format and colour space of the whole
 * result, even when it lies outside the area.
 */
#include "capture/AcrossScreens.h"

#include <QColorSpace>
#include <QPainter>

#include <cmath>

namespace vistrel {

QImage pictureAcross(const QList<ScreenShot> &shots, const QRectF &area, qreal scale)
{
    // Rounded to whole pixels: 100.5 points at scale 1.5 are 150.75 and give 151, while a side
    // under half a pixel gives 0 and ends in a null image.
    const QSize pixels(int(std::lround(area.width() * scale)),
                       int(std::lround(area.height() * scale)));
    if (pixels.isEmpty() || !(scale > 0))
        return {};
    QImage::Format format = QImage::Format_RGB32;
    QColorSpace space;
    for (const ScreenShot &shot : shots) {
        if (!shot.image.isNull()) {
            format = shot.image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                  : QImage::Format_RGB32;
            space = shot.image.colorSpace();
            break;
        }
    }
    QImage out(pixels, format);
    if (out.isNull())
        return out;
    out.fill(Qt::black);
    out.setColorSpace(space);
    QPainter painter(&out);
    // Replaces the black fill instead of blending with it, so translucent pixels keep their alpha;
    // where frames overlap, the later capture wins.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const ScreenShot &shot : shots) {
        const QRectF frame(shot.frame);
        const QRectF part = area.intersected(frame);
        if (shot.image.isNull() || part.isEmpty())
            continue;
        const qreal own = shot.scale();
        // With the area from x 1900 to 2000 at scale 1 and a screen of scale 2 starting at 1920,
        // the part is 80 points wide: target x 20, width 80; source x 0, width 160.
        const QRectF target((part.x() - area.x()) * scale, (part.y() - area.y()) * scale,
                            part.width() * scale, part.height() * scale);
        const QRectF source((part.x() - frame.x()) * own, (part.y() - frame.y()) * own,
                            part.width() * own, part.height() * own);
        // Pixels for pixels where the scales agree; a screen of another scale is resampled.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, own != scale);
        painter.drawImage(target, shot.image, source);
    }
    return out;
}

} // namespace vistrel

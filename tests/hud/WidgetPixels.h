#pragma once

#include <QImage>
#include <QWidget>

namespace vistrel::test {

// The widget alone on a transparent image at `scale` pixels per point, without any window
// background, so every pixel is the control's own.
inline QImage paintWidget(QWidget &widget, qreal scale)
{
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The pixel under a point of the widget.
inline QColor pixelAt(const QImage &image, qreal x, qreal y)
{
    const qreal s = image.devicePixelRatio();
    return image.pixelColor(int(x * s), int(y * s));
}

} // namespace vistrel::test

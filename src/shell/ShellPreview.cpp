/*
 * Paints an image centred on a checkerboard with rounded corners. setImage() keeps the image and
 * its scale and asks for a repaint; paintEvent() then takes the target from imageRect() and a
 * pixmap of that size from shown_.
 */
#include "shell/ShellPreview.h"

#include "gfx/Geometry.h"
#include "shell/ShellWindowModel.h"

#include <QPainter>

#include <cmath>

namespace vistrel {

namespace {

constexpr qreal kCornerRadius = 6;

// A 16-point tile of light grey with two darker 8-point squares on one diagonal.
QPixmap checkerTile(qreal ratio)
{
    const int side = int(16 * ratio);
    QPixmap tile(side, side);
    // Set before the painter opens, so the squares are drawn in points: at a ratio of 1.5 the tile
    // has 24 pixels a side and each square covers 12.
    tile.setDevicePixelRatio(ratio);
    tile.fill(QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    QPainter painter(&tile);
    const QColor dark = QColor::fromRgbF(0.7f, 0.7f, 0.7f);
    painter.fillRect(QRectF(0, 0, 8, 8), dark);
    painter.fillRect(QRectF(8, 8, 8, 8), dark);
    return tile;
}

} // namespace

ShellPreview::ShellPreview(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ShellPreview::setImage(const QImage &image, qreal scale)
{
    shown_.setImage(image);
    // imageRect() divides by this, so zero, negative and NaN scales become 1.
    scale_ = scale > 0 ? scale : 1;
    update();
}

QRectF ShellPreview::imageRect() const
{
    const QImage &image = shown_.image();
    return fitProportionallyDown(QSizeF(image.size()) / scale_, QRectF(rect()));
}

void ShellPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(gfx::roundedRectPath(QRectF(rect()), kCornerRadius));
    painter.fillRect(rect(), QBrush(checkerTile(devicePixelRatioF())));
    const QRectF target = imageRect();
    // Without an image the target has no size, and only the checkerboard shows.
    if (!target.isEmpty()) {
        // On whole points, so an image shown at its own size stays sharp.
        const QPointF at(std::round(target.x()), std::round(target.y()));
        painter.drawPixmap(at, shown_.at(target.size(), devicePixelRatioF()));
    }
}

} // namespace vistrel

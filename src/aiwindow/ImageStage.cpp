/*
 * Places and paints one image inside a widget. setImage and setBusy store state and ask for a
 * repaint. paintEvent gets the image's box from imageRect, which turns pixels into points with the
 * stored scale and leaves the fitting to stageImageRect, so the reported place and the painted
 * place agree.
 */
#include "aiwindow/ImageStage.h"

#include "aiwindow/AIStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

constexpr qreal kSide = 28;
constexpr qreal kTop = 64;
constexpr qreal kBottom = 24;
constexpr qreal kImageRadius = 6;

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

QRectF stageImageRect(QSizeF bounds, QSizeF image)
{
    if (image.isEmpty())
        return {};
    const QRectF area(kSide, kTop, bounds.width() - 2 * kSide, bounds.height() - kTop - kBottom);
    // With 400 by 300 free and an 800 by 400 image this is min(0.5, 1, 0.75) = 0.5, giving 400 by
    // 200.
    const qreal s = std::min({area.width() / image.width(), 1.0, area.height() / image.height()});
    // A widget smaller than its margins gives a negative factor; clamping it yields an empty size
    // instead of a mirrored one.
    const QSizeF size = image * std::max(s, 0.0);
    const QPointF origin = area.center() - QPointF(size.width() / 2, size.height() / 2);
    // Outward to whole points.
    const qreal left = std::floor(origin.x());
    const qreal top = std::floor(origin.y());
    const qreal right = std::ceil(origin.x() + size.width());
    const qreal bottom = std::ceil(origin.y() + size.height());
    return QRectF(left, top, right - left, bottom - top);
}

ImageStage::ImageStage(QWidget *parent) : QWidget(parent) {}

void ImageStage::setImage(const QImage &image, qreal scale)
{
    image_ = image;
    // imageRect divides by this, so zero and negative scales become 1.
    scale_ = scale > 0 ? scale : 1;
    update();
}

void ImageStage::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    update();
}

QRectF ImageStage::imageRect() const
{
    if (image_.isNull())
        return {};
    return stageImageRect(QSizeF(size()), QSizeF(image_.size()) / scale_);
}

void ImageStage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath backdrop = rounded(bounds, 14);
    p.fillPath(backdrop, AIStyle::white(0.2, 1));

    // The dot grid, laid from the bottom left as the layout measures it.
    p.save();
    p.setClipPath(backdrop);
    const QColor dot = AIStyle::white(1, 0.06);
    for (qreal y = 8; y < bounds.height(); y += 16) {
        for (qreal x = 8; x < bounds.width(); x += 16)
            p.fillRect(QRectF(x, bounds.height() - y - 1.6, 1.6, 1.6), dot);
    }
    p.restore();

    if (image_.isNull())
        return;
    const QRectF box = imageRect();
    const QPainterPath frame = rounded(box, kImageRadius);

    // A soft shadow below the image: layered translucent outlines instead of a blur.
    p.save();
    p.setPen(Qt::NoPen);
    // Eight outlines, reaching 16 down to 2 points out and shifted 6 down, overlap most near the
    // image, so the shadow fades outward.
    for (int i = 8; i >= 1; --i) {
        const qreal grow = i * 2.0;
        p.setBrush(QColor(0, 0, 0, int(0.55 * 255 / 9)));
        p.drawPath(rounded(box.adjusted(-grow, -grow + 6, grow, grow + 6), kImageRadius + grow));
    }
    // Black under the image keeps the shadow from showing through its transparent parts.
    p.fillPath(frame, Qt::black);
    p.restore();

    p.save();
    p.setClipPath(frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, image_);
    if (busy_)
        p.fillRect(box, QColor::fromRgbF(0, 0, 0, 0.45f));
    p.restore();

    p.setPen(QPen(AIStyle::white(1, 0.22), 1));
    p.setBrush(Qt::NoBrush);
    // Half a point inward keeps the 1-point line inside the box.
    p.drawPath(rounded(box.adjusted(0.5, 0.5, -0.5, -0.5), kImageRadius));
}

} // namespace vistrel

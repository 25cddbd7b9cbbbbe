/*
 * Renders a stored drawing function into a tinted image and offers the result as an image, a
 * direct paint or a QIcon. paint() chooses a resolution and calls image(); the icon engine fits
 * the icon into the requested rectangle and goes through paint(). The drawing supplies only the
 * shape, as alpha, and the tint supplies the colour.
 */
#include "hud/TemplateIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <cmath>

namespace vistrel {

TemplateIcon::TemplateIcon(QSizeF size, Art art) : size_(size), art_(std::move(art)) {}

QImage TemplateIcon::image(const QColor &tint, qreal scale) const
{
    // A null image is returned for a missing drawing, an empty size, or a scale that is zero,
    // negative or NaN.
    if (isNull() || !(scale > 0) || size_.isEmpty())
        return {};
    // The small subtraction absorbs rounding noise: 36.0000000001 gives 36 pixels, while 36.2
    // still gives 37.
    const int width = std::max(1, int(std::ceil(size_.width() * scale - 1e-9)));
    const int height = std::max(1, int(std::ceil(size_.height() * scale - 1e-9)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // Keeps state changed by the drawing from leaking into the tinting step.
    p.save();
    art_(p);
    p.restore();
    // image.rect() is in pixels, so the scale must be gone before the fill.
    p.resetTransform();
    // SourceIn keeps the drawn alpha and replaces the colour; a translucent tint multiplies into
    // it.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), tint);
    p.end();
    image.setDevicePixelRatio(scale);
    return image;
}

void TemplateIcon::paint(QPainter &painter, const QRectF &target, const QColor &tint) const
{
    if (isNull() || target.isEmpty())
        return;
    // Render at the device resolution of the target so the edges stay sharp.
    const qreal deviceScale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform &t = painter.worldTransform();
    // The root of the area factor gives a mean scale: doubling both axes has determinant 4 and
    // gives 2, and pure rotation gives 1.
    const qreal transformScale = std::sqrt(std::abs(t.determinant()));
    // The larger ratio is used so that neither axis is rendered too coarsely when the target has
    // another aspect ratio.
    const qreal scale = std::max(target.width() / size_.width(), target.height() / size_.height()) *
                        deviceScale * (transformScale > 0 ? transformScale : 1.0);
    const QImage rendered = image(tint, scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QImage plain = rendered;
    plain.setDevicePixelRatio(1.0);
    painter.drawImage(target, plain);
    painter.restore();
}

namespace {

class TemplateIconEngine : public QIconEngine {
public:
    TemplateIconEngine(TemplateIcon icon, QColor tint) : icon_(std::move(icon)), tint_(tint) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        icon_.paint(*painter, fitted(rect), colourFor(mode));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is converted.
            QPainter p(&image);
            icon_.paint(p, fitted(QRect(QPoint(0, 0), size)), colourFor(mode));
        }
        return QPixmap::fromImage(image);
    }

    // QIcon asks for device pixels here and sets the pixmap's ratio itself.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return fitted(QRect(QPoint(0, 0), size)).size().toSize();
    }

    QIconEngine *clone() const override { return new TemplateIconEngine(icon_, tint_); }
    QString key() const override { return QStringLiteral("vistrel.template"); }

private:
    // The icon keeps its aspect ratio, centred in the requested box.
    QRectF fitted(const QRect &rect) const
    {
        QSizeF s = icon_.size();
        s.scale(QSizeF(rect.size()), Qt::KeepAspectRatio);
        return QRectF(QPointF(rect.x() + (rect.width() - s.width()) / 2,
                              rect.y() + (rect.height() - s.height()) / 2),
                      s);
    }

    QColor colourFor(QIcon::Mode mode) const
    {
        QColor c = tint_;
        // Disabled icons get half the tint's own alpha; other modes use the tint unchanged.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.5f);
        return c;
    }

    TemplateIcon icon_;
    QColor tint_;
};

} // namespace

QIcon TemplateIcon::icon(const QColor &tint) const
{
    if (isNull())
        return {};
    // QIcon takes ownership of the engine, which holds its own copy of this icon.
    return QIcon(new TemplateIconEngine(*this, tint));
}

} // namespace vistrel

#include "overlay/FinalRender.h"

#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "longshot/PixelMemory.h"
#include "overlay/OverlayGeometry.h"

#include <QColorSpace>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <limits>

namespace vistrel {

using namespace overlay;

namespace {

// A transparent bitmap; null when memory runs out.
QImage blank(QSize size, const QColorSpace &space)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    image.setColorSpace(space);
    return image;
}

} // namespace

std::optional<FinalGeometry> finalGeometry(const FinalRenderInput &in)
{
    if (!in.selection)
        return std::nullopt;
    const qreal w = in.selection->width();
    const qreal h = in.selection->height();
    if (!(w >= 1) || !(h >= 1))
        return std::nullopt;
    FinalGeometry g;
    if (in.effects) {
        g.radius = std::max(0.0, std::min(in.corner, std::min(w, h) * 0.5));
        g.shadow = in.shadowOn;
    }
    g.margin = g.shadow ? std::ceil(1.6 * in.shadowSize) : 0;
    if (!std::isfinite(g.margin) || g.margin < 0)
        return std::nullopt;
    const double pw = std::round((w + 2 * g.margin) * in.scale);
    const double ph = std::round((h + 2 * g.margin) * in.scale);
    constexpr double limit = std::numeric_limits<int>::max();
    if (!std::isfinite(pw) || !std::isfinite(ph) || pw < 1 || ph < 1 || pw > limit || ph > limit)
        return std::nullopt;
    g.pixels = QSize(int(pw), int(ph));
    return g;
}

namespace {

// A copy of part of an RGB32 image in memory mapped for it (huge pages where the system
// has them): a full screen is 16 MB whose first touch would otherwise cost thousands of
// page faults, and the memory goes back to the system as soon as the image is released.
QImage copyToMappedImage(const QImage &image, const QRect &rect)
{
    QImage copy = stitch::mappedImage(rect.width(), rect.height());
    if (copy.isNull())
        return {};
    const qsizetype rowBytes = qsizetype(rect.width()) * 4;
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(copy.scanLine(y), image.constScanLine(rect.y() + y) + qsizetype(rect.x()) * 4,
                    size_t(rowBytes));
    copy.setDevicePixelRatio(image.devicePixelRatio());
    return copy;
}

} // namespace

std::optional<QImage> renderFinal(const FinalRenderInput &in)
{
    const std::optional<FinalGeometry> g = finalGeometry(in);
    if (!g || in.screenshot.isNull())
        return std::nullopt;
    const QRectF s = *in.selection;
    const qreal k = in.scale;
    const qreal m = g->margin;
    const QColorSpace space = in.screenshot.colorSpace().isValid() ? in.screenshot.colorSpace()
                                                                   : QColorSpace(QColorSpace::SRgb);

    // The plain crop of a selection on whole pixels: the pixels themselves.
    const QRectF pixelRect(minX(s) * k, (in.bounds.height() - maxY(s)) * k, s.width() * k,
                           s.height() * k);
    const bool wholePixels = pixelRect == QRectF(pixelRect.toRect());
    if (g->radius <= 0 && !g->shadow && in.annotations.isEmpty() && wholePixels &&
        QRectF(in.screenshot.rect()).contains(pixelRect)) {
        // Kept in the capture's own format: an opaque crop is written as RGB without a
        // conversion or a look for transparency.
        const QRect rect = pixelRect.toRect();
        QImage crop =
            in.screenshot.format() == QImage::Format_RGB32
                ? copyToMappedImage(in.screenshot, rect)
                : in.screenshot.copy(rect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (crop.isNull())
            return std::nullopt;
        crop.setColorSpace(space);
        return crop;
    }

    QImage content = blank(g->pixels, space);
    if (content.isNull())
        return std::nullopt;
    {
        gfx::Context ctx(content, k);
        ctx.clipToRect(QRectF(m, m, s.width(), s.height()));
        ctx.translate(m - minX(s), m - minY(s));
        const QRectF boundsRect(QPointF(0, 0), in.bounds);
        ctx.setImageSmoothing(false);
        ctx.drawImage(boundsRect, in.screenshot);
        ctx.setImageSmoothing(true);
        for (const AnnotationRef &a : in.annotations)
            a->draw(ctx, in.mosaic, boundsRect);
    }

    if (g->radius > 0) {
        // The clip above is a plain rectangle. The corners outside the rounded one are
        // erased with an antialiased shape, so their edges are smooth in device pixels.
        const QRectF device =
            gfx::flipY(QRectF(m, m, s.width(), s.height()), g->pixels.height() / k);
        const QRectF pixels(device.x() * k, device.y() * k, device.width() * k,
                            device.height() * k);
        QPainterPath outside;
        outside.addRect(pixels);
        outside = outside.subtracted(gfx::roundedRectPath(pixels, g->radius * k));
        QPainter p(&content);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(outside, Qt::black);
    }

    if (!g->shadow)
        return content;

    // The shadow of the content's own outline: the same as a filled rounded rectangle
    // beneath it, without a dark fringe along the antialiased corners.
    QImage out = blank(g->pixels, space);
    if (out.isNull())
        return std::nullopt;
    {
        gfx::Context ctx(out, k);
        QColor color = in.shadowColor.isValid() ? in.shadowColor : QColor(Qt::black);
        color.setAlphaF(0.45f);
        ctx.setShadow(QPointF(0, -0.25 * in.shadowSize), in.shadowSize, color);
        ctx.setImageSmoothing(false);
        ctx.drawImage(QRectF(0, 0, g->pixels.width() / k, g->pixels.height() / k), content);
    }
    return out;
}

} // namespace vistrel

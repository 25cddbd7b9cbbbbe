#include "overlay/FinalRender.h"

#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "gfx/Pixels.h"
#include "longshot/PixelMemory.h"
#include "overlay/OverlayGeometry.h"

#include <QColorSpace>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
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

// The selection of an opened image on the image's pixel grid: each edge goes to the nearest
// grid line, and the result keeps at least one pixel either way. A result above
// kLargestFinalPixels is made on a coarser grid, smaller as a whole.
bool placeOnGrid(const FinalRenderInput &in, FinalGeometry &g)
{
    const PlacedImage &o = *in.opened;
    const QRectF &r = o.rect;
    const QRectF &s = *in.selection;
    if (o.image.isNull() || !(r.width() > 0) || !(r.height() > 0))
        return false;
    const double margin = g.shadow ? std::ceil(g.margin * in.scale) : 0;
    qreal kx = o.image.width() / r.width();
    qreal ky = o.image.height() / r.height();
    constexpr double limit = 1 << 30;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double left = std::round((minX(s) - minX(r)) * kx);
        const double right = std::max(left + 1, std::round((maxX(s) - minX(r)) * kx));
        const double top = std::round((maxY(r) - maxY(s)) * ky);
        const double bottom = std::max(top + 1, std::round((maxY(r) - minY(s)) * ky));
        const double pw = right - left + 2 * margin;
        const double ph = bottom - top + 2 * margin;
        for (const double v : {left, right, top, bottom, pw, ph}) {
            if (!std::isfinite(v) || std::abs(v) > limit)
                return false;
        }
        if (pw * ph <= double(kLargestFinalPixels)) {
            g.gridScale = QSizeF(kx, ky);
            g.scale = std::max(kx, ky);
            g.grid = QRect(int(left), int(top), int(right - left), int(bottom - top));
            g.marginPixels = int(margin);
            g.pixels = QSize(int(pw), int(ph));
            return true;
        }
        const double smaller = std::sqrt(double(kLargestFinalPixels) / (pw * ph)) * 0.99;
        kx *= smaller;
        ky *= smaller;
    }
    return false;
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
    if (in.opened) {
        if (!placeOnGrid(in, g))
            return std::nullopt;
        return g;
    }
    const double pw = std::round((w + 2 * g.margin) * in.scale);
    const double ph = std::round((h + 2 * g.margin) * in.scale);
    constexpr double limit = std::numeric_limits<int>::max();
    if (!std::isfinite(pw) || !std::isfinite(ph) || pw < 1 || ph < 1 || pw > limit || ph > limit)
        return std::nullopt;
    g.pixels = QSize(int(pw), int(ph));
    g.scale = in.scale;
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

// Erases the corners of `content` outside the rounded rectangle over `area` (pixels): the
// drawing was clipped to a plain rectangle, and an antialiased shape keeps the corners'
// edges smooth in device pixels.
void roundCorners(QImage &content, const QRectF &area, qreal rx, qreal ry)
{
    QPainterPath outside;
    outside.addRect(area);
    outside = outside.subtracted(gfx::roundedRectPath(area, rx, ry));
    QPainter p(&content);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.fillPath(outside, Qt::black);
}

// The content over the shadow of its own outline (in the margin): the same as a filled
// rounded rectangle beneath it, without a dark fringe along the antialiased corners.
std::optional<QImage> withShadow(const QImage &content, const FinalRenderInput &in,
                                 const QColorSpace &space, qreal k)
{
    QImage out = blank(content.size(), space);
    if (out.isNull())
        return std::nullopt;
    gfx::Context ctx(out, k);
    QColor color = in.shadowColor.isValid() ? in.shadowColor : QColor(Qt::black);
    color.setAlphaF(0.45f);
    ctx.setShadow(QPointF(0, -0.25 * in.shadowSize), in.shadowSize, color);
    ctx.setImageSmoothing(false);
    ctx.drawImage(QRectF(0, 0, content.width() / k, content.height() / k), content);
    return out;
}

// An opened image's result on its pixel grid (finalGeometry() has placed the selection).
std::optional<QImage> renderOpened(const FinalRenderInput &in, const FinalGeometry &g)
{
    const PlacedImage &o = *in.opened;
    const QRectF &r = o.rect;
    const qreal kx = g.gridScale.width();
    const qreal ky = g.gridScale.height();
    const QColorSpace space =
        o.image.colorSpace().isValid() ? o.image.colorSpace() : QColorSpace(QColorSpace::SRgb);
    const bool ownPixels = std::abs(r.width() * kx - o.image.width()) < 0.01 &&
                           std::abs(r.height() * ky - o.image.height()) < 0.01;

    // A plain selection inside the image: the image's own pixels.
    if (ownPixels && g.radius <= 0 && !g.shadow && in.annotations.isEmpty() &&
        o.image.rect().contains(g.grid)) {
        QImage crop = o.image.copy(g.grid);
        if (crop.format() != QImage::Format_RGB32 &&
            crop.format() != QImage::Format_ARGB32_Premultiplied)
            crop = crop.convertToFormat(crop.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32);
        if (crop.isNull())
            return std::nullopt;
        crop.setDevicePixelRatio(1);
        crop.setColorSpace(space);
        return crop;
    }

    QImage content = blank(g.pixels, space);
    if (content.isNull())
        return std::nullopt;
    const int m = g.marginPixels;
    // Overlay points (y up) to the result's pixels (y down): the image's rectangle lands on
    // the image's own pixels.
    const QTransform toPixels(kx, 0, 0, -ky, m - g.grid.x() - minX(r) * kx,
                              m - g.grid.y() + maxY(r) * ky);
    const QRect area(m, m, g.grid.width(), g.grid.height());
    const QRectF areaPoints = toPixels.inverted().mapRect(QRectF(area));
    {
        gfx::Context ctx(content, toPixels);
        ctx.clipToRect(areaPoints);
        ctx.setFillColor(in.canvas);
        ctx.fillRect(areaPoints);
        // The image replaces the canvas, transparent pixels and all, as a cut from it would.
        ctx.setCompositionMode(QPainter::CompositionMode_Source);
        ctx.setImageSmoothing(true);
        ctx.drawImage(r, o.image);
        ctx.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const bool anyMosaic =
            std::any_of(in.annotations.cbegin(), in.annotations.cend(),
                        [](const AnnotationRef &a) { return a->tool == Tool::mosaic; });
        QImage mosaic;
        if (anyMosaic) {
            // Cells of the size the view shows, in the result's pixels.
            ctx.flush();
            const int cell = int(std::lround(std::max(10 * std::sqrt(kx * ky), 8.0)));
            mosaic = gfx::pixellate(content.copy(area), cell);
        }
        for (const AnnotationRef &a : in.annotations)
            a->draw(ctx, mosaic.isNull() ? nullptr : &mosaic, areaPoints);
    }
    if (g.radius > 0)
        roundCorners(content, QRectF(area), g.radius * kx, g.radius * ky);
    if (!g.shadow)
        return content;
    return withShadow(content, in, space, 1);
}

} // namespace

std::optional<QImage> renderFinal(const FinalRenderInput &in)
{
    const std::optional<FinalGeometry> g = finalGeometry(in);
    if (!g)
        return std::nullopt;
    if (in.opened)
        return renderOpened(in, *g);
    if (in.screenshot.isNull())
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
        const QRectF device =
            gfx::flipY(QRectF(m, m, s.width(), s.height()), g->pixels.height() / k);
        roundCorners(
            content,
            QRectF(device.x() * k, device.y() * k, device.width() * k, device.height() * k),
            g->radius * k, g->radius * k);
    }
    if (!g->shadow)
        return content;
    return withShadow(content, in, space, k);
}

} // namespace vistrel

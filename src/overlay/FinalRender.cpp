#include "overlay/FinalRender.h"

#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "gfx/Parallel.h"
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
// grid line, and the result keeps at least one pixel either way. A selection above
// largestPixels (or a bitmap above kLargestBitmapPixels) is made on a coarser grid, smaller
// as a whole.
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
    const double largest = double(std::min(in.largestPixels, kLargestBitmapPixels));
    constexpr double limit = 1 << 30;
    for (int attempt = 0; attempt < 3; ++attempt) {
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
        const double own = (right - left) * (bottom - top);
        if (own <= largest && pw * ph <= double(kLargestBitmapPixels)) {
            g.gridScale = QSizeF(kx, ky);
            g.scale = std::max(kx, ky);
            g.grid = QRect(int(left), int(top), int(right - left), int(bottom - top));
            g.marginPixels = int(margin);
            g.pixels = QSize(int(pw), int(ph));
            g.reduced = attempt > 0;
            return true;
        }
        const double smaller =
            std::sqrt(std::min(largest / own, double(kLargestBitmapPixels) / (pw * ph))) * 0.99;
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

// The `part` of an image (RGB32 or premultiplied ARGB) in a new premultiplied bitmap with a
// transparent margin of `margin` pixels on every side. Null when memory runs out.
QImage copyIntoMargin(const QImage &image, const QRect &part, int margin, const QColorSpace &space)
{
    const QSize size(part.width() + 2 * margin, part.height() + 2 * margin);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    out.setColorSpace(space);
    // Row bases taken once: scanLine() is not for several threads at once.
    uchar *to = out.bits();
    const qsizetype toStride = out.bytesPerLine();
    const uchar *from = image.constBits();
    const qsizetype fromStride = image.bytesPerLine();
    const size_t sideBytes = size_t(margin) * 4;
    const size_t partBytes = size_t(part.width()) * 4;
    gfx::forRanges(size.height(), size.width(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uchar *row = to + y * toStride;
            const int source = part.y() + y - margin;
            if (y < margin || y >= margin + part.height()) {
                std::memset(row, 0, size_t(size.width()) * 4);
                continue;
            }
            std::memset(row, 0, sideBytes);
            std::memcpy(row + sideBytes, from + source * fromStride + qsizetype(part.x()) * 4,
                        partBytes);
            std::memset(row + sideBytes + partBytes, 0, sideBytes);
        }
    });
    return out;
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

// Overlay points (y up) to an opened image's result in pixels (y down): the image's
// rectangle lands on the image's own pixels.
QTransform openedToPixels(const FinalRenderInput &in, const FinalGeometry &g)
{
    const QRectF &r = in.opened->rect;
    const qreal kx = g.gridScale.width();
    const qreal ky = g.gridScale.height();
    const int m = g.marginPixels;
    return QTransform(kx, 0, 0, -ky, m - g.grid.x() - minX(r) * kx, m - g.grid.y() + maxY(r) * ky);
}

QRect openedArea(const FinalGeometry &g)
{
    return QRect(g.marginPixels, g.marginPixels, g.grid.width(), g.grid.height());
}

QColorSpace openedSpace(const PlacedImage &o)
{
    return o.image.colorSpace().isValid() ? o.image.colorSpace() : QColorSpace(QColorSpace::SRgb);
}

// An opened image's canvas on its pixel grid (finalGeometry() has placed the selection).
std::optional<FinalCanvas> openedBase(const FinalRenderInput &in, const FinalGeometry &g)
{
    const PlacedImage &o = *in.opened;
    const QRectF &r = o.rect;
    const qreal kx = g.gridScale.width();
    const qreal ky = g.gridScale.height();
    const QColorSpace space = openedSpace(o);
    const bool ownPixels = std::abs(r.width() * kx - o.image.width()) < 0.01 &&
                           std::abs(r.height() * ky - o.image.height()) < 0.01;
    FinalCanvas canvas{g, {}, {}, false};

    // A plain selection inside the image: the image's own pixels (the whole image shares
    // them rather than copying them).
    if (ownPixels && g.radius <= 0 && !g.shadow && in.annotations.isEmpty() &&
        o.image.rect().contains(g.grid)) {
        QImage crop = g.grid == o.image.rect() ? o.image : o.image.copy(g.grid);
        if (crop.format() != QImage::Format_RGB32 &&
            crop.format() != QImage::Format_ARGB32_Premultiplied)
            crop = crop.convertToFormat(crop.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32);
        if (crop.isNull())
            return std::nullopt;
        if (crop.devicePixelRatio() != 1)
            crop.setDevicePixelRatio(1);
        if (crop.colorSpace() != space)
            crop.setColorSpace(space);
        canvas.image = std::move(crop);
        canvas.complete = true;
        return canvas;
    }

    const QRect area = openedArea(g);
    QImage content;
    if (ownPixels && o.image.rect().contains(g.grid) &&
        (o.image.format() == QImage::Format_RGB32 ||
         o.image.format() == QImage::Format_ARGB32_Premultiplied)) {
        // A part of the image at its own pixels: its rows as they are, which is what
        // drawing it in the source mode gives, without painting half a billion pixels.
        content = copyIntoMargin(o.image, g.grid, g.marginPixels, space);
        if (content.isNull())
            return std::nullopt;
    } else {
        content = blank(g.pixels, space);
        if (content.isNull())
            return std::nullopt;
        const QTransform toPixels = openedToPixels(in, g);
        const QRectF areaPoints = toPixels.inverted().mapRect(QRectF(area));
        gfx::Context ctx(content, toPixels);
        ctx.clipToRect(areaPoints);
        ctx.setFillColor(in.canvas);
        ctx.fillRect(areaPoints);
        // The image replaces the canvas, transparent pixels and all, as a cut from it would.
        ctx.setCompositionMode(QPainter::CompositionMode_Source);
        ctx.setImageSmoothing(true);
        ctx.drawImage(r, o.image);
    }
    const bool anyMosaic =
        std::any_of(in.annotations.cbegin(), in.annotations.cend(),
                    [](const AnnotationRef &a) { return a->tool == Tool::mosaic; });
    if (anyMosaic) {
        // Cells of the size the view shows, in the result's pixels.
        const int cell = int(std::lround(std::max(10 * std::sqrt(kx * ky), 8.0)));
        canvas.mosaic = gfx::pixellate(content.copy(area), cell);
    }
    canvas.image = std::move(content);
    return canvas;
}

void openedAnnotations(FinalCanvas &canvas, const FinalRenderInput &in)
{
    const QTransform toPixels = openedToPixels(in, canvas.geometry);
    const QRectF areaPoints = toPixels.inverted().mapRect(QRectF(openedArea(canvas.geometry)));
    gfx::Context ctx(canvas.image, toPixels);
    ctx.clipToRect(areaPoints);
    ctx.setImageSmoothing(true);
    for (const AnnotationRef &a : in.annotations)
        a->draw(ctx, canvas.mosaic.isNull() ? nullptr : &canvas.mosaic, areaPoints);
}

// The shadow under the content, the finer way on a second bitmap or, from
// in.leanShadowFrom pixels on, the lean way in place.
std::optional<QImage> shadowed(QImage content, const FinalRenderInput &in, const QColorSpace &space,
                               qreal k)
{
    if (qint64(content.width()) * content.height() < in.leanShadowFrom)
        return withShadow(content, in, space, k);
    QColor color = in.shadowColor.isValid() ? in.shadowColor : QColor(Qt::black);
    color.setAlphaF(0.45f);
    // Offset and blur in device pixels, the offset downwards.
    if (!gfx::shadowBehind(content, QPointF(0, 0.25 * in.shadowSize), in.shadowSize, color))
        return std::nullopt;
    return content;
}

} // namespace

std::optional<FinalCanvas> renderFinalBase(const FinalRenderInput &in)
{
    const std::optional<FinalGeometry> g = finalGeometry(in);
    if (!g)
        return std::nullopt;
    if (in.opened)
        return openedBase(in, *g);
    if (in.screenshot.isNull())
        return std::nullopt;
    const QRectF s = *in.selection;
    const qreal k = in.scale;
    const qreal m = g->margin;
    const QColorSpace space = in.screenshot.colorSpace().isValid() ? in.screenshot.colorSpace()
                                                                   : QColorSpace(QColorSpace::SRgb);
    FinalCanvas canvas{*g, {}, {}, false};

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
        canvas.image = std::move(crop);
        canvas.complete = true;
        return canvas;
    }

    QImage content = blank(g->pixels, space);
    if (content.isNull())
        return std::nullopt;
    {
        gfx::Context ctx(content, k);
        ctx.clipToRect(QRectF(m, m, s.width(), s.height()));
        ctx.translate(m - minX(s), m - minY(s));
        ctx.setImageSmoothing(false);
        ctx.drawImage(QRectF(QPointF(0, 0), in.bounds), in.screenshot);
    }
    canvas.image = std::move(content);
    return canvas;
}

void drawFinalAnnotations(FinalCanvas &canvas, const FinalRenderInput &in)
{
    if (canvas.complete || in.annotations.isEmpty() || canvas.image.isNull())
        return;
    if (in.opened) {
        openedAnnotations(canvas, in);
        return;
    }
    const QRectF s = *in.selection;
    const qreal m = canvas.geometry.margin;
    gfx::Context ctx(canvas.image, in.scale);
    ctx.clipToRect(QRectF(m, m, s.width(), s.height()));
    ctx.translate(m - minX(s), m - minY(s));
    ctx.setImageSmoothing(true);
    const QRectF boundsRect(QPointF(0, 0), in.bounds);
    for (const AnnotationRef &a : in.annotations)
        a->draw(ctx, in.mosaic, boundsRect);
}

std::optional<QImage> finishFinalImage(FinalCanvas canvas, const FinalRenderInput &in)
{
    if (canvas.image.isNull())
        return std::nullopt;
    if (canvas.complete)
        return std::move(canvas.image);
    const FinalGeometry &g = canvas.geometry;
    QImage content = std::move(canvas.image);
    canvas.mosaic = QImage();
    const QColorSpace space = content.colorSpace();
    if (in.opened) {
        if (g.radius > 0)
            roundCorners(content, QRectF(openedArea(g)), g.radius * g.gridScale.width(),
                         g.radius * g.gridScale.height());
        if (!g.shadow)
            return content;
        return shadowed(std::move(content), in, space, 1);
    }
    const QRectF s = *in.selection;
    const qreal k = in.scale;
    const qreal m = g.margin;
    if (g.radius > 0) {
        const QRectF device =
            gfx::flipY(QRectF(m, m, s.width(), s.height()), g.pixels.height() / k);
        roundCorners(
            content,
            QRectF(device.x() * k, device.y() * k, device.width() * k, device.height() * k),
            g.radius * k, g.radius * k);
    }
    if (!g.shadow)
        return content;
    return shadowed(std::move(content), in, space, k);
}

std::optional<QImage> renderFinal(const FinalRenderInput &in)
{
    std::optional<FinalCanvas> canvas = renderFinalBase(in);
    if (!canvas)
        return std::nullopt;
    drawFinalAnnotations(*canvas, in);
    return finishFinalImage(std::move(*canvas), in);
}

} // namespace vistrel

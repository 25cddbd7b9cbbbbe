/*
 * Cuts the picked windows out of one screenshot and paints them into a new image. renderMulti
 * takes its area and bitmap size from multiCanvas, which also decides whether there is anything to
 * draw, then paints the backdrop and the windows in multiDrawOrder. Geometry stays in points, and
 * the scale turns it into pixels. The functions keep no state between calls.
 */
#include "multipick/MultiRender.h"

#include "core/Localization.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vistrel {

namespace {

bool validIndex(const MultiRenderInput &in, int index)
{
    return index >= 0 && index < int(in.windowRects.size());
}

} // namespace

std::optional<MultiCanvas> multiCanvas(const MultiRenderInput &in)
{
    QRectF united;
    bool any = false;
    for (const int index : in.picked) {
        // A stale index is skipped here and again in renderMulti, so both work from the same
        // windows.
        if (!validIndex(in, index))
            continue;
        united = any ? united.united(in.windowRects[index]) : in.windowRects[index];
        any = true;
    }
    if (!any)
        return std::nullopt;
    QRectF canvas = united.adjusted(-kMultiMargin, -kMultiMargin, kMultiMargin, kMultiMargin);
    if (in.onDesktop)
        canvas = canvas.intersected(QRectF(QPointF(0, 0), in.bounds));
    const double w = std::round(canvas.width() * in.scale);
    const double h = std::round(canvas.height() * in.scale);
    constexpr double limit = std::numeric_limits<int>::max();
    // Checked while still doubles, since converting NaN or an oversized value to int is undefined.
    // A 200 x 100 window at scale 2 grows to 280 x 180 points, so 560 x 360 pixels.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > limit || h > limit)
        return std::nullopt;
    return MultiCanvas{canvas, QSize(int(w), int(h))};
}

QList<int> multiDrawOrder(const QList<int> &picked)
{
    QList<int> order = picked;
    std::sort(order.begin(), order.end(), std::greater<>());
    return order;
}

QRectF desktopPictureRect(QSizeF bounds, QSize picturePixels)
{
    if (picturePixels.isEmpty())
        return {};
    // The larger ratio leaves no gap: a 1000 x 1000 picture on 1000 x 500 bounds keeps factor 1
    // and starts at y = -250.
    const qreal f =
        std::max(bounds.width() / picturePixels.width(), bounds.height() / picturePixels.height());
    const QSizeF size(picturePixels.width() * f, picturePixels.height() * f);
    return {QPointF((bounds.width() - size.width()) * 0.5, (bounds.height() - size.height()) * 0.5),
            size};
}

std::optional<QImage> renderMulti(const MultiRenderInput &in)
{
    const std::optional<MultiCanvas> canvas = multiCanvas(in);
    if (!canvas || in.screenshot.isNull())
        return std::nullopt;
    QImage out(canvas->pixels, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    // A new QImage holds uninitialized pixels.
    out.fill(Qt::transparent);
    out.setColorSpace(in.screenshot.colorSpace().isValid() ? in.screenshot.colorSpace()
                                                           : QColorSpace(QColorSpace::SRgb));
    const QRectF bounds(QPointF(0, 0), in.bounds);
    {
        gfx::Context ctx(out, in.scale);
        // Moves the canvas corner to the origin, so the drawing below can use view points
        // unchanged.
        ctx.translate(-canvas->rect.x(), -canvas->rect.y());
        if (in.onDesktop && !in.desktopPicture.isNull())
            ctx.drawImage(desktopPictureRect(in.bounds, in.desktopPicture.size()),
                          in.desktopPicture);
        for (const int index : multiDrawOrder(in.picked)) {
            if (!validIndex(in, index))
                continue;
            const QPainterPath shape =
                gfx::roundedRectPath(in.windowRects[index], kMultiCornerRadius);
            // The black shape casts the shadow and is then covered by the screenshot. Each save
            // and restore pair keeps the shadow off the screenshot and this clip off the next
            // window.
            ctx.save();
            ctx.setShadow(QPointF(0, -8), 24, QColor::fromRgbF(0, 0, 0, 0.4f));
            ctx.setFillColor(Qt::black);
            ctx.fillPath(shape);
            ctx.restore();
            // The window as it was on screen, covering windows included.
            ctx.save();
            ctx.clip(shape);
            ctx.drawImage(bounds, in.screenshot);
            ctx.restore();
        }
    }
    return out;
}

QString multiLabelText(int count, bool onDesktop)
{
    QString text = LF(QStringLiteral("已选 %@ 个窗口"), {QString::number(count)});
    if (onDesktop)
        text += L(QStringLiteral(" + 桌面壁纸做底"));
    return text + L(QStringLiteral("  ·  Shift+点击继续选"));
}

QRectF multiPinRect(QSize pixels, qreal scale, QPointF pointer)
{
    // A zero or negative scale counts as 1, which avoids dividing by zero.
    const qreal k = scale > 0 ? scale : 1;
    const QSizeF size(pixels.width() / k, pixels.height() / k);
    return {QPointF(pointer.x() - size.width() / 2, pointer.y() - size.height() / 2), size};
}

} // namespace vistrel

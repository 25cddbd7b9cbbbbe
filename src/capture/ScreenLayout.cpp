/*
 * Converts rectangles between desktop pixels, Qt's top-left points and bottom-left global points.
 * Conversions to or from pixels first pick a screen and use its origin and scale; the flip mirrors
 * y about the primary screen's bottom edge. The first entry of the list is taken as the primary,
 * so the order of the screens matters.
 */
#include "capture/ScreenLayout.h"

#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <cmath>

namespace vistrel {

ScreenArea ScreenLayout::areaOf(const QScreen *screen)
{
    const QPlatformScreen *platform = screen->handle();
    // Without a platform screen both rectangles are the same, which makes the scale 1.
    return {platform ? platform->geometry() : screen->geometry(), screen->geometry()};
}

ScreenLayout ScreenLayout::current()
{
    QList<ScreenArea> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(areaOf(screen));
    return ScreenLayout(areas);
}

const ScreenArea *ScreenLayout::screenFor(const QRect &pixels) const
{
    if (screens_.isEmpty())
        return nullptr;
    const QPoint centre = pixels.center();
    for (const ScreenArea &area : screens_) {
        if (area.native.contains(centre))
            return &area;
    }
    // Starting from the first screen with an overlap of 0 makes it the answer when nothing
    // overlaps; on a tie the earlier screen stays.
    const ScreenArea *best = &screens_.first();
    qint64 bestOverlap = 0;
    for (const ScreenArea &area : screens_) {
        const QRect overlap = area.native.intersected(pixels);
        // Widened before multiplying, so that a large area cannot overflow int.
        const qint64 size = qint64(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = &area;
        }
    }
    return best;
}

QRectF ScreenLayout::flip(const QRectF &rect) const
{
    if (screens_.isEmpty())
        return rect;
    const QRect &primary = screens_.first().logical;
    // Not QRect::bottom(), which is one less than y + height. With a height of 1080 from 0, a
    // rectangle at y 100, 50 high, goes to 930, and flipping it again gives 100.
    const qreal flipHeight = primary.y() + primary.height();
    return QRectF(rect.x(), flipHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF ScreenLayout::flip(QPointF point) const
{
    return flip(QRectF(point, QSizeF(0, 0))).topLeft();
}

QRectF ScreenLayout::regionToQt(const QRect &frame, const QRectF &region)
{
    // In a frame at y 0, 1080 high, a region at y 200, 300 high, starts at 1080 - 200 - 300 = 580
    // from the top.
    return QRectF(frame.x() + region.x(), frame.y() + frame.height() - region.y() - region.height(),
                  region.width(), region.height());
}

QRect ScreenLayout::qtToPixels(const ScreenArea &screen, const QRectF &points)
{
    const qreal s = screen.scale();
    const auto nearest = [](double v) { return int(std::lround(v)); };
    // The offset within the screen is scaled, not the global coordinate. At scale 1.5 with both
    // origins 0, x 11 becomes 16.5 and rounds to 17; a width of 3 becomes 4.5 and rounds to 5.
    return QRect(screen.native.x() + nearest((points.x() - screen.logical.x()) * s),
                 screen.native.y() + nearest((points.y() - screen.logical.y()) * s),
                 nearest(points.width() * s), nearest(points.height() * s));
}

QRect ScreenLayout::qtToPixels(const QRect &points) const
{
    for (const ScreenArea &area : screens_) {
        if (area.logical.contains(points.center()))
            return qtToPixels(area, QRectF(points));
    }
    return points;
}

QRectF ScreenLayout::toGlobalPoints(const QRect &pixels) const
{
    const ScreenArea *area = screenFor(pixels);
    if (!area)
        return QRectF(pixels);
    const qreal scale = area->scale();
    // With native x 3840, logical x 1920 and scale 2, pixel x 4040 becomes 1920 + 200 / 2 = 2020.
    const QRectF topLeft(area->logical.x() + (pixels.x() - area->native.x()) / scale,
                         area->logical.y() + (pixels.y() - area->native.y()) / scale,
                         pixels.width() / scale, pixels.height() / scale);
    return flip(topLeft);
}

} // namespace vistrel

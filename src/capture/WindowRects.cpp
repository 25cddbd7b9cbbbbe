/*
 * Filters a window list down to target rectangles, testing flags, ownership and opacity before it
 * converts the frame.
 */
#include "capture/WindowRects.h"

namespace vistrel {

QList<QRectF> selectWindowRects(const QList<PlatformWindow> &windows, const ScreenLayout &layout,
                                qint64 ownPid, const QSet<quint32> &ownIds)
{
    QList<QRectF> rects;
    for (const PlatformWindow &window : windows) {
        if (!window.viewable || window.overrideRedirect || window.role != WindowRole::Normal)
            continue;
        // A negative pid never matches, so such a window is recognised as ours only by its id.
        if (ownIds.contains(window.id) || (window.pid >= 0 && window.pid == ownPid))
            continue;
        if (window.opacity <= 0.01)
            continue;
        const QRectF rect = layout.toGlobalPoints(window.frame);
        // Measured in points: at scale 2, a window 80 pixels wide is 40 points and is dropped.
        if (rect.width() > 40 && rect.height() > 20)
            rects.append(rect);
    }
    return rects;
}

} // namespace vistrel

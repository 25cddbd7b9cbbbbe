/*
 * Pure calculations for placing the capture's windows and for steering automatic scrolling;
 * nothing is kept between calls. The placement half works in y-up rectangles, where top() is the
 * lower edge and bottom() the upper one, and the toolbar's frame is an input to the preview's. The
 * scrolling half turns a step into wheel clicks, and adjusts the step from what a scroll achieved.
 */
#include "longshot/LongShotMath.h"

#include <algorithm>
#include <cmath>

namespace vistrel::longshot {

QRectF toolbarFrame(const QRectF &region, const QRectF &visible, qreal width)
{
    const qreal w = width;
    const qreal h = kToolbarSize.height();
    qreal x = region.right() - w;
    qreal y = region.top() - h - 8; // y-up: top() is the minimum y
    // With a 52-point toolbar, a region starting at y 100 puts it at 40; one starting at 50 would
    // give -10, below a visible frame that starts at 0, so it goes above.
    if (visible.top() > y) {
        // No room below: above the region, else inside it.
        y = region.bottom() + 8;
        if (y + h > visible.bottom())
            y = region.top() + 8;
    }
    x = std::max(x, visible.left() + 4);
    x = std::min(x, visible.right() - w - 4);
    return {x, y, w, h};
}

QRectF previewFrame(const QRectF &region, const QRectF &visible, const QRectF &toolbar)
{
    // A region 400 high gives 220; 200 would give 110 and is raised to 140.
    const qreal h = std::clamp(region.height() * 0.55, 140.0, 300.0);
    qreal x = 0;
    qreal y = region.top();
    if (visible.right() - region.right() >= kPreviewWidth + 16) {
        x = region.right() + 10;
    } else if (region.left() - visible.left() >= kPreviewWidth + 16) {
        x = region.left() - 10 - kPreviewWidth;
    } else {
        x = region.right() - kPreviewWidth - 12;
        y = region.top() + 12;
        // A region with no room around it has the toolbar inside it as well: the preview
        // stands on it instead of covering its right end.
        if (QRectF(x, y, kPreviewWidth, h).intersects(toolbar))
            y = std::min(toolbar.bottom() + 8, visible.bottom() - h);
    }
    // Applied last, so the lower edge wins where the visible frame is shorter than the preview.
    y = std::max(y, visible.top());
    return {x, y, kPreviewWidth, h};
}

qreal failFontSize(qreal frameWidth)
{
    return std::clamp(frameWidth / 22, 13.0, 26.0);
}

FailLayout failLayout(QSizeF frame, QSizeF labelSize, qreal fontSize)
{
    const qreal f = fontSize;
    const qreal lw = labelSize.width();
    const qreal lh = labelSize.height();
    // Padding is one font size on each side and 0.6 above and below: a 200 × 24 label at size 20
    // gets a 240 × 48 box and sits at (20, 12) in it.
    const qreal bw = std::min(lw + 2 * f, frame.width() - 20);
    const qreal bh = lh + 1.2 * f;
    FailLayout layout;
    layout.fontSize = f;
    layout.label = QRectF((bw - lw) / 2, (bh - lh) / 2, lw, lh);
    layout.box = QRectF((frame.width() - bw) / 2, (frame.height() - bh) / 2, bw, bh);
    return layout;
}

int roundHalfAway(double value)
{
    return int(std::round(value)); // std::round rounds halves away from zero
}

int clicksFor(double step)
{
    if (step == 0)
        return 0;
    // A step of 100 is 2.5 clicks and becomes 3; a step of 10 rounds to 0 and is raised to 1, so a
    // nonzero step always scrolls.
    const int clicks = std::max(1, roundHalfAway(std::abs(step) / kPixelsPerClick));
    return step < 0 ? -clicks : clicks;
}

std::optional<double> calibratedStep(int appended, int lastStep, qreal length, qreal scale)
{
    if (lastStep == 0)
        return std::nullopt;
    // Real pixels per nominal pixel. With 80 rows after a step of 40 the ratio is 2; a region of
    // 600 points at scale 2 then aims for 40 % of 1200 pixels, 480, which is a step of 240.
    const double ratio = double(appended) / std::abs(lastStep);
    if (!(ratio > 0.01))
        return std::nullopt;
    return std::clamp(length * scale * 0.4 / ratio, 4.0, 600.0);
}

Overshoot overshootCorrection(double autoStep, int scrollSign)
{
    const double half = autoStep * 0.5;
    Overshoot o;
    // Back by half the step, against the scroll direction: 100 with sign 1 gives -50, then
    // continues with 50. The floor of 4 keeps both from shrinking to nothing.
    o.backStep = -scrollSign * std::max(roundHalfAway(half), 4);
    o.autoStep = std::max(half, 4.0);
    return o;
}

std::optional<QPoint> freePoint(const QRect &region, const QRegion &covered)
{
    const QRegion free = QRegion(region).subtracted(covered);
    if (free.isEmpty())
        return std::nullopt;
    if (free.contains(region.center()))
        return region.center();
    QRect largest;
    for (const QRect &r : free) {
        // Compared in 64 bits so that large areas cannot overflow; of equal areas the first one
        // stays.
        if (qint64(r.width()) * r.height() > qint64(largest.width()) * largest.height())
            largest = r;
    }
    return largest.center();
}

} // namespace vistrel::longshot

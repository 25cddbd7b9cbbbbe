/*
 * Paints one overlay layer from a cached bitmap. setFrameRect() places the widget and
 * setNeedsDisplay() marks the cache stale; paintEvent() runs the drawer only if the cache is stale
 * or its pixel size changed, then copies the exposed region. A move at the same size keeps the old
 * drawing, so content that depends on position needs setNeedsDisplay() too.
 */
#include "overlay/ClosureView.h"

#include "core/PerfMonitor.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace vistrel {

ClosureView::ClosureView(const QString &name, QWidget *parent) : QWidget(parent), name_(name)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

bool ClosureView::setFrameRect(const QRectF &frame, qreal parentHeight)
{
    const QRectF qtFrame = gfx::flipY(frame, parentHeight);
    const QRect geometry(int(std::floor(qtFrame.x())), int(std::floor(qtFrame.y())),
                         int(std::ceil(qtFrame.width())), int(std::ceil(qtFrame.height())));
    // The unrounded frame counts too, so a shift within one point returns true though the widget
    // stays put.
    const bool changed = frame != frame_ || geometry != this->geometry();
    frame_ = frame;
    parentHeight_ = parentHeight;
    if (geometry != this->geometry())
        setGeometry(geometry);
    return changed;
}

void ClosureView::setNeedsDisplay()
{
    stale_ = true;
    update();
}

void ClosureView::paintEvent(QPaintEvent *event)
{
    if (width() <= 0 || height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    // Rounded up to cover the last partial pixel: 101 points at 1.25 give 127 pixels, not 126.
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (cache_.size() != pixels) {
        cache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        cache_.setDevicePixelRatio(dpr);
        stale_ = true;
    }
    if (stale_) {
        // Cleared before the drawer runs, so a setNeedsDisplay() made while drawing survives for
        // the next paint.
        stale_ = false;
        cache_.fill(Qt::transparent);
        PerfMonitor::measureDraw(name_, size(), [&] {
            if (!drawer_)
                return;
            ++drawCount_;
            gfx::Context ctx(cache_, dpr);
            // The drawer works in the overlay's points; this view shows the part under it.
            const QRectF shown = gfx::flipY(QRectF(geometry()), parentHeight_);
            ctx.translate(-shown.x(), -shown.y());
            drawer_(ctx);
        });
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(QPointF(0, 0), cache_);
}

} // namespace vistrel

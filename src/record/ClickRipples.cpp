/*
 * Keeps a list of timed clicks and draws each as a growing, fading circle on recorded frames.
 * Clicks are stored relative to the region, which makes them frame coordinates. One mutex guards
 * the list and the ignored rectangle; painting works on a copy, so add() never waits for drawing.
 */
#include "record/ClickRipples.h"

#include <QColor>
#include <QPainter>

namespace vistrel::record {

QColor ClickRipples::colour(bool right)
{
    return right ? QColor::fromRgbF(0.2f, 0.55f, 1.f) : QColor::fromRgbF(1.f, 0.75f, 0.1f);
}

void ClickRipples::add(QPoint pixel, bool right, std::int64_t timeUs)
{
    QMutexLocker locker(&lock_);
    if (!region_.contains(pixel) || ignored_.contains(pixel))
        return;
    clicks_.append({pixel - region_.topLeft(), right, timeUs});
}

void ClickRipples::setIgnored(QRect pixels)
{
    QMutexLocker locker(&lock_);
    ignored_ = pixels;
}

bool ClickRipples::active(std::int64_t timeUs) const
{
    QMutexLocker locker(&lock_);
    for (const Click &c : clicks_) {
        if (timeUs >= c.timeUs && timeUs - c.timeUs < lifeUs)
            return true;
    }
    return false;
}

void ClickRipples::paint(QImage &frame, std::int64_t timeUs)
{
    QList<Click> alive;
    {
        QMutexLocker locker(&lock_);
        // A click aged 550000 µs or more goes, which keeps t below 1. One stamped later than this
        // frame stays listed but is not drawn yet.
        clicks_.removeIf([timeUs](const Click &c) { return timeUs - c.timeUs >= lifeUs; });
        for (const Click &c : clicks_) {
            if (timeUs >= c.timeUs)
                alive.append(c);
        }
    }
    if (alive.isEmpty())
        return;
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Click &c : alive) {
        // Grows from 0.3 to 1.3 of its size and fades out, easing out.
        const double t = double(timeUs - c.timeUs) / lifeUs;
        // Halfway, t = 0.5 gives eased 0.75: at scale 1 the radius is 22 * 1.05 = 23.1 and the
        // opacity 0.25.
        const double eased = 1 - (1 - t) * (1 - t);
        const double radius = 22 * scale_ * (0.3 + eased);
        const double opacity = 1 - eased;
        QColor fill = colour(c.right);
        fill.setAlphaF(float(0.35 * opacity));
        QColor stroke = colour(c.right);
        stroke.setAlphaF(float(opacity));
        p.setPen(QPen(stroke, 3 * scale_ * (0.3 + eased)));
        p.setBrush(fill);
        // The half pixel moves the centre from the pixel's corner to its middle.
        p.drawEllipse(QPointF(c.at) + QPointF(0.5, 0.5), radius, radius);
    }
}

} // namespace vistrel::record

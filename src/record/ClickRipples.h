#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QRect>

#include <cstdint>

namespace vistrel::record {

// The rings that mark mouse clicks in a recording. They are painted into the recorded
// frames themselves, so the video shows them whether or not a compositor draws
// transparent windows.
class ClickRipples {
public:
    static constexpr std::int64_t lifeUs = 550000;

    // `region` is the recorded rectangle in desktop pixels; `scale` pixels per point (the
    // ring is 44 points across at its full size).
    ClickRipples(QRect region, double scale) : region_(region), scale_(scale) {}

    // A click at a desktop pixel; clicks outside the region or inside `ignored` (the stop
    // panel) draw nothing. Any thread.
    void add(QPoint pixel, bool right, std::int64_t timeUs);
    void setIgnored(QRect pixels);
    QRect ignored() const
    {
        QMutexLocker locker(&lock_);
        return ignored_;
    }

    // Whether a ring is still animating at `timeUs`.
    bool active(std::int64_t timeUs) const;

    // Paints the rings alive at `timeUs` into `frame` (the grab of the region).
    void paint(QImage &frame, std::int64_t timeUs);

    // The ring colours: amber for the left button, blue for the right one.
    static QColor colour(bool right);

private:
    struct Click {
        QPoint at; // relative to the region
        bool right;
        std::int64_t timeUs;
    };
    mutable QMutex lock_;
    QRect region_;
    QRect ignored_;
    double scale_;
    QList<Click> clicks_;
};

} // namespace vistrel::record

/*
 * Draws a recording as a horizontal track and turns mouse positions into times and back. xOf() and
 * msAt() are the two halves of that mapping and both rest on track(), so painting, hit testing and
 * dragging agree on the geometry. A press picks a handle or asks for a seek, moves then change the
 * range through setRange(), and the release lets go. The setters keep 0 <= start_ <= end_ <=
 * duration_.
 */
#include "record/TrimBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vistrel::record {

namespace {
constexpr double handleWidth = 10;
const QColor handleColour(255, 196, 0);
} // namespace

TrimBar::TrimBar(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void TrimBar::setDuration(qint64 ms)
{
    duration_ = std::max<qint64>(0, ms);
    // The reset range is not announced here: rangeChanged comes from setRange().
    start_ = 0;
    end_ = duration_;
    position_ = std::clamp<qint64>(position_, 0, duration_);
    update();
}

void TrimBar::setPosition(qint64 ms)
{
    position_ = std::clamp<qint64>(ms, 0, duration_);
    update();
}

void TrimBar::setRange(qint64 startMs, qint64 endMs)
{
    start_ = std::clamp<qint64>(startMs, 0, duration_);
    // The start is clamped first because it is the lower bound here: an end before the start
    // becomes an empty range at the start.
    end_ = std::clamp<qint64>(endMs, start_, duration_);
    update();
    Q_EMIT rangeChanged(start_, end_);
}

QRectF TrimBar::track() const
{
    // One handle width stays free on both sides, since the handles hang outside the range. A 400
    // pixel wide bar gives a track from 10 to 390. The minimum of 1 keeps msAt() from dividing by
    // zero in a very narrow widget.
    return QRectF(handleWidth, 4, std::max(1.0, width() - 2 * handleWidth), height() - 8);
}

double TrimBar::xOf(qint64 ms) const
{
    const QRectF t = track();
    // With that track and a duration of 10000 ms, 2500 ms lies at 10 + 380 * 0.25 = 105. Without a
    // duration, every time falls on the left edge.
    return duration_ > 0 ? t.left() + t.width() * double(ms) / double(duration_) : t.left();
}

qint64 TrimBar::msAt(double x) const
{
    const QRectF t = track();
    const double f = std::clamp((x - t.left()) / t.width(), 0.0, 1.0);
    return qint64(std::llround(f * double(duration_)));
}

void TrimBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t = track();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 74));
    p.drawRoundedRect(t, 4, 4);
    const QRectF kept(QPointF(xOf(start_), t.top()), QPointF(xOf(end_), t.bottom()));
    p.setBrush(QColor(255, 196, 0, 70));
    p.drawRect(kept);
    p.setPen(QPen(handleColour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(kept.adjusted(0, 1, 0, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(handleColour);
    p.drawRoundedRect(QRectF(kept.left() - handleWidth, 2, handleWidth, height() - 4), 3, 3);
    p.drawRoundedRect(QRectF(kept.right(), 2, handleWidth, height() - 4), 3, 3);
    p.setBrush(QColor(60, 60, 60));
    for (double x : {kept.left() - handleWidth / 2, kept.right() + handleWidth / 2})
        p.drawRect(QRectF(x - 1, height() / 2.0 - 5, 2, 10));
    p.setPen(QPen(Qt::white, 2));
    const double px = xOf(position_);
    p.drawLine(QPointF(px, 1), QPointF(px, height() - 1));
}

void TrimBar::mousePressEvent(QMouseEvent *event)
{
    const double x = event->position().x();
    const double left = xOf(start_);
    const double right = xOf(end_);
    // The start handle covers the 10 pixels left of its edge, with 2 pixels of slack on both
    // sides. It is tested first, so it wins where the two zones overlap in a short range.
    if (x >= left - handleWidth - 2 && x <= left + 2)
        drag_ = Drag::start;
    else if (x >= right - 2 && x <= right + handleWidth + 2)
        drag_ = Drag::end;
    else {
        drag_ = Drag::none;
        Q_EMIT seekRequested(msAt(x));
    }
}

void TrimBar::mouseMoveEvent(QMouseEvent *event)
{
    const qint64 ms = msAt(event->position().x());
    // Limiting the time to the other handle stops the drag there; setRange() alone would push the
    // end along with the start.
    if (drag_ == Drag::start)
        setRange(std::min(ms, end_), end_);
    else if (drag_ == Drag::end)
        setRange(start_, std::max(ms, start_));
    else if (event->buttons() & Qt::LeftButton)
        Q_EMIT seekRequested(ms);
    // Sent after setRange(), so the seek goes to the clamped edge and not to the raw mouse time.
    if (drag_ != Drag::none)
        Q_EMIT seekRequested(drag_ == Drag::start ? start_ : end_);
}

void TrimBar::mouseReleaseEvent(QMouseEvent *)
{
    drag_ = Drag::none;
}

} // namespace vistrel::record

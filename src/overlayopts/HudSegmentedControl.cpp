/*
 * Draws a row of segments side by side and lets a left click choose one. Each segment's width is
 * fixed when it is added, and painting, hit testing and tooltips all derive their positions by
 * summing these widths from the left. A click selects first and then emits activated(), whereas
 * setSelected() from code emits nothing. The control has no width until sizeToFit() is called
 * after the last segment was added.
 */
#include "overlayopts/HudSegmentedControl.h"

#include "hud/HudStyle.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace vistrel {

namespace {

constexpr int kHeight = 20;
constexpr int kTextMargin = 8; // on each side of a label
constexpr int kIconWidth = 28;
constexpr qreal kIconSize = 13;

} // namespace

HudSegmentedControl::HudSegmentedControl(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(0, kHeight);
}

// Used both for measuring and for painting; a different font in either place would make labels
// miss their segments.
QFont HudSegmentedControl::labelFont() const
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    return font;
}

void HudSegmentedControl::addSegment(const QString &label, const QString &toolTip)
{
    // A label 30 wide gets 30 + 16 = 46; one of 5 would get 21 and is raised to the minimum of 24.
    const int width = QFontMetrics(labelFont()).horizontalAdvance(label) + 2 * kTextMargin;
    segments_.append({label, {}, toolTip, std::max(width, 24)});
}

void HudSegmentedControl::addSegment(const TemplateIcon &icon, const QString &toolTip)
{
    segments_.append({{}, icon, toolTip, kIconWidth});
}

QString HudSegmentedControl::label(int segment) const
{
    return segment >= 0 && segment < count() ? segments_[segment].label : QString();
}

QString HudSegmentedControl::segmentToolTip(int segment) const
{
    return segment >= 0 && segment < count() ? segments_[segment].toolTip : QString();
}

// An index outside the row clears the selection.
void HudSegmentedControl::setSelected(int segment)
{
    const int s = segment >= 0 && segment < count() ? segment : -1;
    if (s == selected_)
        return;
    selected_ = s;
    update();
}

// With widths 28, 28 and 40, segment 2 starts at x 56.
QRect HudSegmentedControl::segmentRect(int segment) const
{
    if (segment < 0 || segment >= count())
        return {};
    int x = 0;
    for (int i = 0; i < segment; ++i)
        x += segments_[i].width;
    return {x, 0, segments_[segment].width, height()};
}

// A right edge belongs to the next segment: with widths 28 and 40, x 27 is segment 0, x 28 is
// segment 1 and x 68 is outside.
int HudSegmentedControl::segmentAt(QPoint p) const
{
    if (p.y() < 0 || p.y() >= height())
        return -1;
    int x = 0;
    for (int i = 0; i < count(); ++i) {
        x += segments_[i].width;
        if (p.x() >= 0 && p.x() < x)
            return i;
    }
    return -1;
}

void HudSegmentedControl::sizeToFit()
{
    int width = 0;
    for (const Segment &s : std::as_const(segments_))
        width += s.width;
    resize(width, kHeight);
}

void HudSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline onto whole pixels, so it stays sharp.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(outline, 5, 5);
    p.fillPath(frame, QColor::fromRgbF(1, 1, 1, 0.10f));
    // Keeps the square fill of a selected end segment inside the rounded corners.
    p.setClipPath(frame);
    p.setFont(labelFont());
    for (int i = 0; i < count(); ++i) {
        const QRect r = segmentRect(i);
        // Separators appear only between two unselected neighbours: with segment 1 of four
        // selected, the only line is the one before segment 3.
        if (i == selected_)
            p.fillRect(r, hudAccentColor());
        else if (i > 0 && i - 1 != selected_)
            p.fillRect(QRectF(r.x() - 0.5, 4, 1, r.height() - 8), QColor::fromRgbF(1, 1, 1, 0.18f));
        const Segment &s = segments_[i];
        if (!s.icon.isNull()) {
            // The longer side becomes 13: a 26 by 13 icon is drawn 13 by 6.5, centred in its
            // segment.
            const QSizeF size =
                s.icon.size().scaled(QSizeF(kIconSize, kIconSize), Qt::KeepAspectRatio);
            const QRectF target(r.x() + (r.width() - size.width()) / 2,
                                r.y() + (r.height() - size.height()) / 2, size.width(),
                                size.height());
            s.icon.paint(p, target, i == selected_ ? QColor(Qt::white) : hudTextColor());
        } else {
            p.setPen(i == selected_ ? QColor(Qt::white) : hudTextColor());
            p.drawText(r, Qt::AlignCenter, s.label);
        }
    }
    // Half of the outline's width lies outside the path and would be cut off by the clip.
    p.setClipping(false);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
}

void HudSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int s = segmentAt(event->position().toPoint());
    if (s < 0)
        return;
    // Comes before the signal, so a receiver that asks selected() gets the new segment.
    setSelected(s);
    Q_EMIT activated(s);
}

bool HudSegmentedControl::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int s = segmentAt(help->pos());
        // Outside the row the index is -1, which yields an empty tip and hides one still showing.
        const QString tip = segmentToolTip(s);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, segmentRect(s));
        return true;
    }
    return QWidget::event(event);
}

} // namespace vistrel

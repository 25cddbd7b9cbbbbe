/*
 * Draws a self-painted button and reports right clicks on it. The state setters and the hover
 * events change a field and ask for a repaint; paintEvent() then works everything out afresh from
 * font(), fillColor() and contentColor(), so no derived look is stored that could go stale.
 * preferredWidth() measures with the same font() that paintEvent() draws with, so a change to one
 * has to suit the other.
 */
#include "aiwindow/AIChip.h"

#include "aiwindow/AIStyle.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vistrel {

namespace {

// Shared by preferredWidth() and paintEvent(), so the room reserved matches what is drawn.
constexpr qreal kIconGap = 6;

// Moves each colour channel of `a` towards `b`: red 0.2 towards 1.0 by 0.12 gives 0.296. The alpha
// stays that of `a`.
QColor blend(const QColor &a, const QColor &b, qreal fraction)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * fraction),
                            float(a.greenF() + (b.greenF() - a.greenF()) * fraction),
                            float(a.blueF() + (b.blueF() - a.blueF()) * fraction), a.alphaF());
}

} // namespace

AIChip::AIChip(const QString &text, const SymbolName &icon, Kind kind, QWidget *parent)
    : QAbstractButton(parent), kind_(kind), icon_(icon)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, for instance in a text field.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AIChip::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    update();
}

void AIChip::setRadius(qreal radius)
{
    radius_ = radius;
    update();
}

void AIChip::setFontSize(qreal size)
{
    fontSize_ = size;
    // The size hint depends on the font size, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// Hides the non-virtual QWidget::font(), which is called here for the family; code holding a plain
// QWidget pointer gets the unadjusted font.
QFont AIChip::font() const
{
    QFont f = QWidget::font();
    f.setPixelSize(int(std::lround(fontSize_)));
    f.setWeight(kind_ == Kind::primary ? QFont::DemiBold : QFont::Medium);
    return f;
}

QColor AIChip::contentColor() const
{
    if (!isEnabled())
        return AIStyle::white(1, 0.35);
    if (kind_ == Kind::primary)
        return Qt::white;
    // Near-black ink, because fillColor() gives an "on" chip a nearly white ground.
    if (on_)
        return AIStyle::white(0.08, 1);
    return AIStyle::text();
}

QColor AIChip::fillColor() const
{
    if (kind_ == Kind::primary) {
        if (!isEnabled()) {
            QColor c = AIStyle::accent();
            c.setAlphaF(0.35f);
            return c;
        }
        return blend(AIStyle::accent(), Qt::white, hover_ ? 0.12 : 0);
    }
    if (on_)
        return AIStyle::white(0.95, 1);
    return AIStyle::white(1, hover_ && isEnabled() ? 0.14 : 0.08);
}

int AIChip::preferredWidth() const
{
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    const qreal iconWidth = icon_.toString().isEmpty() ? 0 : fontSize_ + kIconGap;
    // A text 40.3 wide with an icon at size 13 gives 40.3 + 19 + 28 = 87.3, rounded up to 88 so
    // that the text is not squeezed.
    return int(std::ceil(textWidth + iconWidth + 28));
}

QSize AIChip::sizeHint() const
{
    return QSize(preferredWidth(), 28);
}

void AIChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const qreal r = radius_ > 0 ? radius_ : bounds.height() / 2;
    QPainterPath path;
    path.addRoundedRect(bounds, r, r);
    p.fillPath(path, fillColor());

    const QFont f = font();
    const QFontMetricsF metrics(f);
    const qreal textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const QColor ink = contentColor();

    TemplateIcon icon;
    // A symbol the set does not contain leaves the icon null, and the text is centred alone.
    if (!icon_.toString().isEmpty() && SymbolIcons::contains(icon_))
        icon = SymbolIcons::icon(icon_, fontSize_, SymbolWeight::Semibold);
    const QSizeF iconSize = icon.isNull() ? QSizeF() : icon.size();
    const qreal content = icon.isNull()      ? textWidth
                          : text().isEmpty() ? iconSize.width()
                                             : textWidth + iconSize.width() + kIconGap;
    // Icon, gap and text are centred as one group: 13 + 6 + 40 in a width of 100 starts at 20.5,
    // the text at 39.5.
    qreal x = (bounds.width() - content) / 2;
    if (!icon.isNull()) {
        icon.paint(p, QRectF(QPointF(x, (bounds.height() - iconSize.height()) / 2), iconSize), ink);
        x += iconSize.width() + (text().isEmpty() ? 0 : kIconGap);
    }
    if (!text().isEmpty()) {
        p.setFont(f);
        p.setPen(ink);
        // drawText() at a point takes the baseline, not the top of the text.
        const qreal baseline = (bounds.height() - metrics.height()) / 2 + metrics.ascent();
        p.drawText(QPointF(x, baseline), text());
    }
}

void AIChip::enterEvent(QEnterEvent *event)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AIChip::leaveEvent(QEvent *event)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AIChip::contextMenuEvent(QContextMenuEvent *event)
{
    // With nobody connected the event goes to the base class, so a parent can still handle it.
    if (isEnabled() && isSignalConnected(QMetaMethod::fromSignal(&AIChip::contextRequested))) {
        Q_EMIT contextRequested(event->globalPos());
        event->accept();
        return;
    }
    QAbstractButton::contextMenuEvent(event);
}

void AIChip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace vistrel

/*
 * Paints the toolbar's buttons and backgrounds, the outline round the region and the failure box
 * with QPainter. PillButton holds its label, symbol and flags as state: the setters and the hover
 * and enable events change it and call update(), and the next paint asks fillColor() and
 * textColor() for the colours which that state gives. sizeHint() and paintEvent() measure with the
 * same font and icon, so a change to the spacing has to be made in both. The toolbar background
 * and the border also cut their windows to shape whenever they are resized.
 */
#include "longshot/LongShotWidgets.h"

#include "gfx/Geometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QtMath>

namespace vistrel {

namespace {

QColor white(qreal level, qreal alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QColor accentColor(bool running, bool hover)
{
    QColor base =
        running ? QColor::fromRgbF(0.93f, 0.27f, 0.27f) : QColor::fromRgbF(0.04f, 0.45f, 0.95f);
    if (hover) // 12 % toward black
        base = QColor::fromRgbF(base.redF() * 0.88f, base.greenF() * 0.88f, base.blueF() * 0.88f);
    return base;
}

QPainterPath capsule(const QRectF &bounds)
{
    // The half-pixel inset leaves room for the smoothed edge inside the widget. A button 26 high
    // gives a path 25 high with end radius 12.5.
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    return gfx::roundedRectPath(r, r.height() / 2);
}

QFont pillFont(bool semibold)
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

} // namespace

PillButton::PillButton(const QString &title, const SymbolName &symbol, Style style, QWidget *parent)
    : QAbstractButton(parent), style_(style), label_(title), symbol_(symbol)
{
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void PillButton::set(const QString &title, const SymbolName &symbol, bool running)
{
    label_ = title;
    symbol_ = symbol;
    running_ = running;
    update();
}

void PillButton::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

QColor PillButton::fillColor() const
{
    // The order decides: an accent button ignores selection and stays coloured even when disabled,
    // and a selected segment stays white under the pointer.
    if (style_ == Style::accent)
        return accentColor(running_, hover_);
    if (selected_)
        return Qt::white;
    if (hover_ && isEnabled())
        return QColor::fromRgbF(0, 0, 0, 0.05f);
    return Qt::transparent;
}

QColor PillButton::textColor() const
{
    if (style_ == Style::accent)
        return Qt::white;
    if (selected_)
        return white(0.1);
    return isEnabled() ? white(0.42) : white(0.7);
}

QSize PillButton::sizeHint() const
{
    // Measured in the semibold font whatever the state, so that selecting a segment does not ask
    // for a wider button.
    const QFontMetricsF metrics(pillFont(true));
    const TemplateIcon icon = SymbolIcons::icon(symbol_, 11, SymbolWeight::Semibold);
    // The 5 is the gap between symbol and label, the 20 below the padding of both ends. A label 50
    // wide with a symbol 12.3 wide asks for 50 + (13 + 5) + 20 = 88.
    const int symbol = icon.isNull() ? 0 : qCeil(icon.size().width()) + 5;
    return {qCeil(metrics.horizontalAdvance(label_)) + symbol + 20, 26};
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath path = capsule(bounds);
    const bool semibold = style_ == Style::accent || selected_;
    // Painted before the fill, which then covers all of it but the strip showing below the
    // capsule.
    if (style_ == Style::segment && selected_) // the chosen side casts a soft shadow
        p.fillPath(path.translated(0, 1), QColor::fromRgbF(0, 0, 0, 0.18f));
    const QColor fill = fillColor();
    if (fill.alpha() > 0)
        p.fillPath(path, fill);

    const QColor text = textColor();
    const QFont font = pillFont(semibold);
    const QFontMetricsF metrics(font);
    const qreal tw = metrics.horizontalAdvance(label_);
    const qreal th = metrics.height();
    const TemplateIcon icon = SymbolIcons::icon(symbol_, 11, SymbolWeight::Semibold);
    const QSizeF iconSize = icon.isNull() ? QSizeF() : icon.size();
    // Symbol, gap and label are centred as one group. In a button 88 wide, a label of 50 and a
    // symbol of 12.3 start at (88 - 67.3) / 2 = 10.35.
    qreal x = icon.isNull() ? (bounds.width() - tw) / 2
                            : (bounds.width() - (tw + 5 + iconSize.width())) / 2;
    if (!icon.isNull()) {
        icon.paint(p, QRectF(QPointF(x, (bounds.height() - iconSize.height()) / 2), iconSize),
                   text);
        x += iconSize.width() + 5;
    }
    p.setFont(font);
    p.setPen(text);
    // The extra unit of width keeps rounding from clipping the last glyph.
    p.drawText(QRectF(x, (bounds.height() - th) / 2, tw + 1, th), Qt::AlignLeft | Qt::AlignVCenter,
               label_);
}

void PillButton::enterEvent(QEnterEvent *event)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent *event)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PillButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // The pointing hand only where a click does something.
        if (isEnabled())
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void ToolbarBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path =
        gfx::roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    p.fillPath(path, Qt::white);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.12f), 1));
    p.drawPath(path);
}

void ToolbarBackground::mousePressEvent(QMouseEvent *event)
{
    // The pointer's offset from the window's corner, kept for the whole drag. Pressed at (510,
    // 320) with the window at (500, 300) it is (10, 20); moving the pointer to (530, 330) then
    // puts the window at (520, 310).
    grab_ = event->globalPosition().toPoint() - window()->pos();
}

void ToolbarBackground::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        window()->move(event->globalPosition().toPoint() - grab_);
}

void ToolbarBackground::resizeEvent(QResizeEvent *event)
{
    // Without a compositor the corners outside the rounded outline would stay square.
    if (isWindow())
        setMask(QRegion(gfx::roundedRectPath(rect(), 10).toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

void SegmentTrack::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.fillPath(gfx::roundedRectPath(r, r.height() / 2), white(0.93));
}

void BorderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPen pen(QColor::fromRgbF(0.1f, 0.5f, 1.0f), 3);
    // With a pen 3 wide this gives dashes of 8 and gaps of 5. Changing the pen width means
    // changing the divisors too.
    pen.setDashPattern({8.0 / 3, 5.0 / 3}); // in line widths
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // Half the pen width: the stroke then fills exactly the outer 3 units, the same ring that
    // resizeEvent() leaves in the mask.
    p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

void BorderView::resizeEvent(QResizeEvent *event)
{
    // Only the ring is part of the window: the region inside stays the other program's.
    const QRegion outer(rect());
    // The mask is in window coordinates but built from this widget's rect(), so the view has to
    // fill its window from the origin. At 100 x 60 the hole is 94 x 54.
    window()->setMask(outer.subtracted(QRegion(rect().adjusted(3, 3, -3, -3))));
    QWidget::resizeEvent(event);
}

FailMessageView::FailMessageView(QWidget *parent) : QWidget(parent), label_(new QLabel(this))
{
    label_->setObjectName(QStringLiteral("longshot.fail.text"));
    label_->setAlignment(Qt::AlignCenter);
    // The message is shown literally, even if it contains something that looks like markup.
    label_->setTextFormat(Qt::PlainText);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);
}

void FailMessageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(gfx::roundedRectPath(rect(), 10), white(0.08, 0.82));
}

} // namespace vistrel

/*
 * Paints a clickable list row with a thumbnail on the left and a title on the right. Highlight and
 * hover are two flags whose changes only request a repaint; paintEvent() derives the look from
 * them. It rebuilds the cached thumbnail when the device pixel ratio changes, and picks the font
 * size anew on each paint.
 */
#include "layers/LayerRow.h"

#include "gfx/PlainText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vistrel {

namespace {
constexpr QSize thumbSize(50, 34);
constexpr int pad = 6;
const QColor highlight = QColor::fromRgbF(0.17f, 0.35f, 0.57f);

// The largest font size (13 down to 10 pixels) at which the text fits the box on at most
// two lines.
QFont fittingFont(const QFont &base, const QString &text, const QRect &box)
{
    QFont font = base;
    // Measured in a box 1000 high, so the wrapped text can show its full height. The width is
    // tested too, because a single long word does not wrap and sticks out. If no size fits, the
    // font is returned at 10 pixels.
    for (int size = 13; size >= 10; --size) {
        font.setPixelSize(size);
        const QRect need =
            QFontMetrics(font).boundingRect(QRect(0, 0, box.width(), 1000), Qt::TextWordWrap, text);
        if (need.height() <= box.height() && need.width() <= box.width())
            return font;
    }
    return font;
}
} // namespace

LayerRow::LayerRow(const QString &title, const QImage &image, int width, int tag, QWidget *parent)
    : QAbstractButton(parent), image_(image), tag_(tag)
{
    setText(title);
    setToolTip(plainToolTip(title));
    setAccessibleName(title);
    setFixedSize(width, rowHeight);
    setCursor(Qt::PointingHandCursor);
}

void LayerRow::setHighlighted(bool on)
{
    highlighted_ = on;
    update();
}

QPixmap LayerRow::thumbnail(const QImage &image, qreal ratio)
{
    // Allocated in device pixels, 100 × 68 at a ratio of 2; once the ratio is set, the drawing
    // below works in 50 × 34 units.
    QPixmap pixmap(thumbSize * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(QColor::fromRgbF(0.26f, 0.26f, 0.26f));
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // An image of 2048 × 1024 is limited by its width: 50/2048 is below 34/1024, so it becomes 50
    // × 25 and sits 4.5 from the top.
    const double f = std::min(double(thumbSize.height()) / image.height(),
                              double(thumbSize.width()) / image.width());
    const QSizeF size(image.width() * f, image.height() * f);
    painter.drawImage(QRectF(QPointF((thumbSize.width() - size.width()) / 2,
                                     (thumbSize.height() - size.height()) / 2),
                             size),
                      image);
    return pixmap;
}

void LayerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled row shows no hover ground but keeps its highlight.
    if (highlighted_ || (hover_ && isEnabled())) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, highlighted_ ? highlight : QColor(255, 255, 255, 22));
    }
    const QRect thumbRect(QPoint(pad, (height() - thumbSize.height()) / 2), thumbSize);
    if (thumb_.isNull() || thumb_.devicePixelRatio() != devicePixelRatioF())
        thumb_ = thumbnail(image_, devicePixelRatioF());
    painter.drawPixmap(thumbRect, thumb_);
    // QRect::right() is the last column inside, hence the + 1: the thumbnail ends at 55, the text
    // starts at 62, and a row 200 wide leaves it 132, with the same padding on the right.
    const QRect textBox(thumbRect.right() + 1 + pad, 2, width() - thumbRect.right() - 1 - 2 * pad,
                        height() - 4);
    painter.setFont(fittingFont(font(), text(), textBox));
    painter.setPen(isEnabled() ? QColor(255, 255, 255) : QColor(255, 255, 255, 140));
    const QFontMetrics metrics(painter.font());
    const QRect need =
        metrics.boundingRect(QRect(0, 0, textBox.width(), 1000), Qt::TextWordWrap, text());
    // Even the smallest font may need more height than the box has; the title is then drawn on one
    // line, shortened with an ellipsis.
    if (need.height() <= textBox.height())
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    else
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text(), Qt::ElideRight, textBox.width()));
}

void LayerRow::enterEvent(QEnterEvent *)
{
    hover_ = true;
    update();
}

void LayerRow::leaveEvent(QEvent *)
{
    hover_ = false;
    update();
}

} // namespace vistrel

#include "aiwindow/AIStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace vistrel {

QColor AIStyle::overBackground(const QColor &color)
{
    const QColor base = bg();
    const qreal a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + base.redF() * (1 - a)),
                            float(color.greenF() * a + base.greenF() * (1 - a)),
                            float(color.blueF() * a + base.blueF() * (1 - a)));
}

RoundedBox::RoundedBox(qreal radius, const QColor &fill, QWidget *parent)
    : QWidget(parent), radius_(radius), fill_(fill)
{
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    p.fillPath(path, fill_);
    p.setPen(QPen(AIStyle::line(), 1));
    p.drawPath(path);
}

} // namespace vistrel

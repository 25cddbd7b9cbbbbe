#include "hud/ColorDot.h"

#include "hud/HudStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace vistrel {

ColorDot::ColorDot(const QColor &color, QWidget *parent)
    : HudButton(QSize(22, 22), parent), color_(color)
{
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = isOn() ? 2 : 4;
    const QRectF dot = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath oval;
    oval.addEllipse(dot);
    p.fillPath(oval, color_);
    QColor ring(Qt::white);
    ring.setAlphaF(isOn() ? 1.0f : 0.35f);
    p.setPen(QPen(ring, isOn() ? 2.0 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
}

} // namespace vistrel

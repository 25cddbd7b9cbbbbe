/*
 * Draws a centred dot, halving `dot_` because addEllipse takes radii: a 10-point dot gets radius
 * 5. The accent back is filled first so that the dot stays visible on it.
 */
#include "hud/SizeDot.h"

#include "hud/HudStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace vistrel {

SizeDot::SizeDot(qreal dot, QWidget *parent) : HudButton(QSize(24, 24), parent), dot_(dot) {}

void SizeDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (isOn()) {
        QPainterPath back;
        back.addRoundedRect(bounds, 5, 5);
        p.fillPath(back, hudAccentColor());
    }
    QPainterPath dot;
    dot.addEllipse(bounds.center(), dot_ / 2, dot_ / 2);
    p.fillPath(dot, hudTextColor());
}

} // namespace vistrel

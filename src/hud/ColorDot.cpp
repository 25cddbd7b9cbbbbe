#include "hud/ColorDot.h"

#include "hud/HudStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace vistrel {

namespace {
// Swatches darker than this hardly stand out from the bar (lightness 0.16) by their fill.
constexpr float darkSwatchLightness = 0.3f;
} // namespace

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
    // A faint light ring sets a colour off the dark bar; a colour about as dark as the bar
    // (black) gets a clear one instead, as light colours stand out by their own fill.
    QColor ring(Qt::white);
    const bool dark = color_.toRgb().lightnessF() < darkSwatchLightness;
    ring.setAlphaF(isOn() ? 1.0f : dark ? 0.8f : 0.35f);
    p.setPen(QPen(ring, isOn() ? 2.0 : dark ? 1.5 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
}

} // namespace vistrel

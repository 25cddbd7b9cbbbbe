#include "hud/HUDPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vistrel {

namespace {

// The panel's left-button gestures and right clicks are its own; anything else (a middle
// click, say) goes on to the overlay.
bool isPanelGesture(const QMouseEvent *event)
{
    return event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
           (event->button() == Qt::NoButton && (event->buttons() & Qt::LeftButton));
}

} // namespace

HUDPanel::HUDPanel(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    // Black at 0.4, two points below the panel; the blur of 8 is a Gaussian radius, while
    // the effect's radius spans the whole fade, hence twice that.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.4f));
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void HUDPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath body;
    body.addRoundedRect(bounds, 8, 8);
    p.fillPath(body, QColor::fromRgbF(0.16f, 0.16f, 0.17f, 0.97f));
    // The border lies just inside the edge.
    QPainterPath edge;
    edge.addRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), 7.75, 7.75);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(edge);
}

void HUDPanel::mousePressEvent(QMouseEvent *event)
{
    if (isPanelGesture(event))
        event->accept();
    else
        event->ignore();
}

void HUDPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (isPanelGesture(event))
        event->accept();
    else
        event->ignore();
}

void HUDPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}

void HUDPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

} // namespace vistrel

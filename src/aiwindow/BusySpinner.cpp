/*
 * Draws a ring of twelve spokes whose bright head moves on one spoke every 80 ms, a full turn in
 * 960 ms; the timer advances the step and paintEvent() derives each spoke's opacity from it.
 */
#include "aiwindow/BusySpinner.h"

#include <QPainter>

#include <cmath>

namespace vistrel {

namespace {
constexpr int kSpokes = 12;
}

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent)
{
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

void BusySpinner::start()
{
    timer_.start();
    update();
}

void BusySpinner::stop()
{
    timer_.stop();
    update();
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    // The 1.5 is half the pen width, so the round caps stay inside: a side of 32 gives an outer
    // radius of 14.5.
    const qreal outer = side / 2 - 1.5;
    const qreal inner = outer * 0.5;
    for (int i = 0; i < kSpokes; ++i) {
        // Steps since the head passed this spoke; adding kSpokes keeps it from going negative. At
        // step 0, spoke 11 has age 1 and opacity of about 0.93, and age 11 fades to about 0.22.
        const int age = (step_ - i + kSpokes) % kSpokes;
        const qreal alpha = spinning() ? 1.0 - age / qreal(kSpokes) * 0.85 : 0.3;
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(alpha)), 3, Qt::SolidLine, Qt::RoundCap));
        // The quarter turn taken off puts spoke 0 at the top; with y pointing down, the spokes
        // then run clockwise.
        const qreal angle = i * 2 * M_PI / kSpokes - M_PI / 2;
        p.drawLine(QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                   QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
}

} // namespace vistrel

#include "aiwindow/AIStyle.h"

#include "gfx/PlainText.h"

#include <QComboBox>
#include <QLabel>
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

QPalette AIStyle::windowPalette(QPalette pal)
{
    const QColor field = AIStyle::overBackground(AIStyle::white(1, 0.10));
    const QColor button = AIStyle::overBackground(AIStyle::white(1, 0.14));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Window, AIStyle::bg());
        pal.setColor(group, QPalette::WindowText, AIStyle::text());
        pal.setColor(group, QPalette::Base, field);
        pal.setColor(group, QPalette::AlternateBase, button);
        pal.setColor(group, QPalette::Text, AIStyle::text());
        pal.setColor(group, QPalette::Button, button);
        pal.setColor(group, QPalette::ButtonText, AIStyle::text());
        pal.setColor(group, QPalette::Highlight, AIStyle::accent());
        pal.setColor(group, QPalette::HighlightedText, Qt::white);
        pal.setColor(group, QPalette::PlaceholderText, AIStyle::dim());
        pal.setColor(group, QPalette::ToolTipBase, AIStyle::overBackground(AIStyle::panel()));
        pal.setColor(group, QPalette::ToolTipText, AIStyle::text());
        pal.setColor(group, QPalette::Light, button.lighter(130));
        pal.setColor(group, QPalette::Midlight, button.lighter(115));
        pal.setColor(group, QPalette::Mid, button.darker(120));
        pal.setColor(group, QPalette::Dark, button.darker(150));
        pal.setColor(group, QPalette::Shadow, Qt::black);
    }
    const QColor off = AIStyle::overBackground(AIStyle::white(1, 0.35));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, off);
    pal.setColor(QPalette::Disabled, QPalette::Text, off);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, off);
    pal.setColor(QPalette::Disabled, QPalette::Window, AIStyle::bg());
    pal.setColor(QPalette::Disabled, QPalette::Base, field);
    pal.setColor(QPalette::Disabled, QPalette::Button, button);
    return pal;
}

QLabel *AIStyle::plainLabel(const QString &text, int pixelSize, QFont::Weight weight,
                            const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    stylePlain(label, pixelSize, weight, color);
    return label;
}

void AIStyle::stylePlain(QLabel *label, int pixelSize, QFont::Weight weight, const QColor &color)
{
    // Service messages reach these labels: shown as they are, never as markup.
    showPlain(label);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QComboBox *AIStyle::popUp(QWidget *parent)
{
    auto *pop = new QComboBox(parent);
    QFont f = pop->font();
    f.setPixelSize(12);
    pop->setFont(f);
    pop->setFocusPolicy(Qt::NoFocus);
    return pop;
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

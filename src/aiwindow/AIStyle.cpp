/*
 * Supplies the colours and basic widgets that give the window its dark look. Translucent shades
 * are first mixed with the background by overBackground(), and windowPalette() builds the palette
 * for standard controls from these opaque results. RoundedBox paints a filled, outlined panel for
 * other widgets to sit on.
 */
#include "aiwindow/AIStyle.h"

#include "gfx/DarkPalette.h"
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
    // Disabled fields keep the selection colours they had.
    const QColor disabledHighlight = pal.color(QPalette::Disabled, QPalette::Highlight);
    const QColor disabledHighlightedText = pal.color(QPalette::Disabled, QPalette::HighlightedText);
    // Replaces `pal`, so the disabled selection colours had to be read before this call and are
    // put back after it.
    pal = darkPalette(pal, {.window = AIStyle::bg(),
                            .text = AIStyle::text(),
                            .base = field,
                            .button = button,
                            .buttonText = AIStyle::text(),
                            .highlight = AIStyle::accent()});
    pal.setColor(QPalette::Disabled, QPalette::Highlight, disabledHighlight);
    pal.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledHighlightedText);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::AlternateBase, button);
        pal.setColor(group, QPalette::PlaceholderText, AIStyle::dim());
        pal.setColor(group, QPalette::ToolTipBase, AIStyle::overBackground(AIStyle::panel()));
        pal.setColor(group, QPalette::ToolTipText, AIStyle::text());
        // The edge shades are scaled from the button colour, 130 meaning 1.3 times as bright and
        // 150 with darker() 1.5 times as dark. This needs the mixed colour: pure white with an
        // alpha could not get lighter.
        pal.setColor(group, QPalette::Light, button.lighter(130));
        pal.setColor(group, QPalette::Midlight, button.lighter(115));
        pal.setColor(group, QPalette::Mid, button.darker(120));
        pal.setColor(group, QPalette::Dark, button.darker(150));
        pal.setColor(group, QPalette::Shadow, Qt::black);
    }
    // The same white at 0.35 that a disabled AIChip uses for its text, here made opaque.
    const QColor off = AIStyle::overBackground(AIStyle::white(1, 0.35));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, off);
    pal.setColor(QPalette::Disabled, QPalette::Text, off);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, off);
    return pal;
}

QComboBox *AIStyle::popUp(QWidget *parent)
{
    auto *pop = new QComboBox(parent);
    QFont f = pop->font();
    f.setPixelSize(12);
    pop->setFont(f);
    // Choosing an entry with the mouse does not take the keyboard focus from another widget.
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
    // Half a pixel in on each side: the outline, 1 wide, is centred on the path, so in a box 460
    // wide it runs from 0.5 to 459.5 and covers whole pixels without being cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    // Filled first, or the fill would cover the inner half of the outline.
    p.fillPath(path, fill_);
    p.setPen(QPen(AIStyle::line(), 1));
    p.drawPath(path);
}

} // namespace vistrel

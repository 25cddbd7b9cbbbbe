/*
 * Builds the small passive parts of the dark bars, text labels and dividers, and recolours
 * standard controls and menus to match. The two palette functions work alike: they copy the
 * widget's palette, change chosen roles and set the copy back, so roles they don't name keep their
 * former colours. Text and accent colours come from HudStyle.h.
 */
#include "hud/HudControls.h"

#include "hud/HudStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace vistrel {

namespace {

// Paints its whole rectangle in translucent white, so the line's thickness is simply the widget's
// width.
class SeparatorLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.18f));
    }
};

} // namespace

QLabel *hudLabel(const QString &text, qreal size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Rounds to whole pixels, as setPixelSize takes an int, and stays at 1 or more because Qt
    // rejects a size of 0: 12.5 gives 13 and 0.3 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, hudTextColor());
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // Must follow the font change, since the fitted size is measured with the current font.
    label->adjustSize();
    return label;
}

QWidget *separator(qreal height, QWidget *parent)
{
    // A negative height becomes 0, which leaves a divider with nothing to paint.
    const int h = std::max(0, int(std::lround(height)));
    auto *box = new QWidget(parent);
    box->resize(9, h);
    auto *line = new SeparatorLine(box);
    // One point at x 4 leaves four free points on either side within the width of 9. The box owns
    // the line and deletes it with itself.
    line->setGeometry(4, 0, 1, h);
    return box;
}

void useHudColors(QWidget *control)
{
    QPalette palette = control->palette();
    const auto grey = [](float v) { return QColor::fromRgbF(v, v, v); };
    // The disabled group is left out so that the light texts don't reach it; it gets its own greys
    // after the loop.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, hudTextColor());
        palette.setColor(group, QPalette::Text, hudTextColor());
        palette.setColor(group, QPalette::ButtonText, hudTextColor());
        // The well of a check box and the groove of a slider.
        palette.setColor(group, QPalette::Base, grey(0.32f));
        // Outlines are drawn a shade darker than the window colour.
        palette.setColor(group, QPalette::Window, grey(0.78f));
        palette.setColor(group, QPalette::Button, grey(0.62f));
        palette.setColor(group, QPalette::Light, grey(0.85f));
        palette.setColor(group, QPalette::Mid, grey(0.45f));
        palette.setColor(group, QPalette::Dark, grey(0.38f));
        palette.setColor(group, QPalette::Highlight, hudAccentColor());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, grey(0.5f));
    palette.setColor(QPalette::Disabled, QPalette::Text, grey(0.5f));
    control->setPalette(palette);
}

// Differs from useHudColors in that Window and Base are dark here, because a menu fills its own
// background instead of lying on a bar.
void useHudMenuColors(QWidget *menu)
{
    QPalette palette = menu->palette();
    const auto grey = [](float v) { return QColor::fromRgbF(v, v, v); };
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, grey(0.16f));
        palette.setColor(group, QPalette::Base, grey(0.16f));
        palette.setColor(group, QPalette::Button, grey(0.22f));
        palette.setColor(group, QPalette::WindowText, hudTextColor());
        palette.setColor(group, QPalette::Text, hudTextColor());
        palette.setColor(group, QPalette::ButtonText, hudTextColor());
        palette.setColor(group, QPalette::Highlight, hudAccentColor());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Light, grey(0.32f));
        palette.setColor(group, QPalette::Mid, grey(0.12f));
        palette.setColor(group, QPalette::Dark, grey(0.08f));
    }
    // ButtonText is dimmed here too, so a disabled item reads as grey whichever of the three text
    // roles the style draws it with.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, grey(0.45f));
    palette.setColor(QPalette::Disabled, QPalette::Text, grey(0.45f));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, grey(0.45f));
    menu->setPalette(palette);
}

} // namespace vistrel

/*
 * Builds a translucent button for the overlay bars, styled by its own style sheet, and sizes it
 * before returning, so it needs no layout to get its size.
 */
#include "overlay/BarButton.h"

#include "core/Localization.h"

#include <QPushButton>

namespace vistrel {

QPushButton *barButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(menuTitle(title), parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(255,255,255,235); background: rgba(255,255,255,34);"
        " border: 1px solid rgba(255,255,255,46); border-radius: 6px; padding: 3px 9px;"
        " font-size: 12px; }"
        "QPushButton:hover { background: rgba(255,255,255,56); }"
        "QPushButton:pressed { background: rgba(255,255,255,80); }"));
    // Comes after the style sheet, whose padding and font size count towards the size.
    button->adjustSize();
    return button;
}

} // namespace vistrel

/*
 * Gives a bar button its fixed size, which sizeHint reads back, and reports on-state assignments
 * through onStateChanged.
 */
#include "hud/HudButton.h"

namespace vistrel {

HudButton::HudButton(QSize size, QWidget *parent) : QAbstractButton(parent)
{
    resize(size);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HudButton::setOn(bool on)
{
    on_ = on;
    onStateChanged();
}

} // namespace vistrel

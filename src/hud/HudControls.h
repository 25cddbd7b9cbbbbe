#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vistrel {

// A label for the dark bars: the system font at `size` points in white 0.92, sized to fit.
QLabel *hudLabel(const QString &text, qreal size = 12, QWidget *parent = nullptr);

// A thin vertical divider between groups of a bar: 9 × `height` points holding one
// one-point line at x 4 in white at 0.18.
QWidget *separator(qreal height = 20, QWidget *parent = nullptr);

// Light-on-dark colours for the standard controls set on the dark bars (check boxes,
// sliders): the box of an unchecked check box and a slider's groove stand out from the
// bar, texts are light, the on-state is the accent colour.
void useHudColors(QWidget *control);
// The dark look of the bars' menus (the overlay's More menu): dark panel, light items.
void useHudMenuColors(QWidget *menu);

} // namespace vistrel

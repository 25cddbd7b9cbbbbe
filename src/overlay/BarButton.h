#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace vistrel {

// A rounded text button of the overlay's dark bars (the AI bar's presets and split, the
// multi-window pick's actions): light text of 12 pixels on a faint white fill with a thin
// edge, corners of radius 6, brighter under the pointer and while pressed; no keyboard focus
// (the overlay keeps it for its shortcuts), the pointing hand, sized to fit its title, which
// shows as written.
QPushButton *barButton(const QString &title, QWidget *parent);

} // namespace vistrel

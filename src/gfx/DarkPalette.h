#pragma once

#include <QColor>
#include <QPalette>

namespace vistrel {

// The colours of a dark window of the program.
struct DarkColors {
    QColor window;
    QColor text;
    QColor base; // behind fields and lists
    QColor button;
    QColor buttonText;
    QColor highlight; // behind selected text, which is white
};

// `palette` with the window's colours in every state (active, inactive and disabled).
QPalette darkPalette(QPalette palette, const DarkColors &colors);

} // namespace vistrel

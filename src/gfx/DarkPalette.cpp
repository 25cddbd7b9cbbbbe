/*
 * Overwrites eight roles in the copy of the palette received by value, so the caller's own palette
 * is untouched and roles not set here keep the colours they came with.
 */
#include "gfx/DarkPalette.h"

namespace vistrel {

QPalette darkPalette(QPalette palette, const DarkColors &colors)
{
    palette.setColor(QPalette::Window, colors.window);
    palette.setColor(QPalette::WindowText, colors.text);
    palette.setColor(QPalette::Base, colors.base);
    palette.setColor(QPalette::Text, colors.text);
    palette.setColor(QPalette::Button, colors.button);
    palette.setColor(QPalette::ButtonText, colors.buttonText);
    palette.setColor(QPalette::Highlight, colors.highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace vistrel

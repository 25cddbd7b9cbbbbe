#pragma once

class QWindow;

namespace vistrel {

// Gives the input focus to one of our own windows at once, when the window system says it
// is elsewhere, whatever the time of the last focus change. Qt asks with the time of the last
// event it saw, which the X server ignores once the focus moved later (our overlay was
// unmapped, say); a window that holds the keyboard grab must also be the focus window for
// input methods to serve it. Does nothing outside X11 or for a window that is not mapped.
// The X11 implementation is in X11InputFocus.cpp.
void focusOwnWindow(QWindow *window);

} // namespace vistrel

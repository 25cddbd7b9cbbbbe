#pragma once

class QWidget;

namespace vistrel {

// Shows a top-level window in front with the keyboard focus, also when the request does not
// follow an input event of this program (a second start, a global hotkey): on X11 the window
// manager is asked with the server's current time, so that its focus-stealing prevention
// does not hold the window back.
void activateWindow(QWidget *window);

} // namespace vistrel

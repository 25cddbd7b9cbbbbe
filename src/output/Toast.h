#pragma once

#include <QString>

class QWidget;

namespace vistrel {

// The short confirmations and error messages of the whole program: one rounded,
// click-through pill near the bottom of the screen under the pointer, gone after a while.
// A new toast replaces the one shown and gets its own full time.
class Toast {
public:
    static constexpr double defaultSeconds = 1.8;

    // Callable from any thread; the toast is shown on the main thread.
    static void show(const QString &text, double seconds = defaultSeconds);

    // Takes the toast off the screen now, if one is shown.
    static void dismiss();

    // The toast window on screen now, or null.
    static QWidget *current();
};

} // namespace vistrel

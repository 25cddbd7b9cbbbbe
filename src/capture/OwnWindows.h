#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace vistrel {

// The program's own windows that must never appear in a capture (toasts, pinned images,
// floating panels). Each enrols once; a destroyed window drops out by itself. Main thread.
class OwnWindows {
public:
    static void add(QWidget *window);
    static void remove(QWidget *window);
    static QList<QWidget *> all();

    // Hides every enrolled window that is on screen now and returns them, for restore().
    static QList<QPointer<QWidget>> hideForCapture();
    // Shows the windows again (those still alive), without taking the keyboard focus.
    static void restore(const QList<QPointer<QWidget>> &windows);
};

} // namespace vistrel

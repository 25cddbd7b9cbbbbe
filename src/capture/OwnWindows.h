#pragma once

#include <QList>
#include <QPointer>
#include <QRegion>
#include <QWidget>

namespace vistrel {

// The program's own windows that must never appear in a capture (toasts, pinned images,
// floating panels, tool and result windows). Each enrols once; a destroyed window drops out
// by itself. Main thread.
class OwnWindows {
public:
    // From now on every top-level window of the program enrols itself when it is shown, so
    // that no window can be forgotten. Menus and tool tips stay out: they are gone as soon
    // as they are hidden, and the pointer leaving them closes them anyway.
    static void enrolEveryWindow();

    static void add(QWidget *window);
    static void remove(QWidget *window);
    static QList<QWidget *> all();

    // How many times a window of ours has been shown since the program started (counted
    // from enrolEveryWindow() on): a grab that saw the count change may have seen a window.
    static quint64 shownCount();

    // What the window covers of the screen, in Qt's global points: its frame, or only its
    // shape where it has one (a ring around a region covers nothing inside it).
    static QRegion area(const QWidget *window);

    // Hides every enrolled window that is on screen now and returns them, for restore().
    static QList<QPointer<QWidget>> hideForCapture();
    // Shows the windows again (those still alive), without taking the keyboard focus.
    static void restore(const QList<QPointer<QWidget>> &windows);
};

} // namespace vistrel

#pragma once

#include <QApplication>
#include <QList>
#include <QWidget>

namespace vistrel::test {

// The top-level windows of one kind that are open: shown and not closed yet.
template <typename Window> QList<Window *> shownWindows()
{
    QList<Window *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = dynamic_cast<Window *>(widget); window && window->isVisible())
            found.append(window);
    }
    return found;
}

// The top-level windows of one kind that exist, open or closed and still finishing their
// work (they are gone once destroyed).
template <typename Window> QList<Window *> livingWindows()
{
    QList<Window *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = dynamic_cast<Window *>(widget))
            found.append(window);
    }
    return found;
}

} // namespace vistrel::test

#include "capture/OwnWindows.h"

namespace vistrel {

namespace {
QList<QPointer<QWidget>> &registry()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

void prune()
{
    registry().removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
}
} // namespace

void OwnWindows::add(QWidget *window)
{
    prune();
    if (window && !registry().contains(window))
        registry().append(window);
}

void OwnWindows::remove(QWidget *window)
{
    registry().removeAll(window);
    prune();
}

QList<QWidget *> OwnWindows::all()
{
    prune();
    QList<QWidget *> windows;
    for (const QPointer<QWidget> &w : registry())
        windows.append(w.data());
    return windows;
}

QList<QPointer<QWidget>> OwnWindows::hideForCapture()
{
    prune();
    QList<QPointer<QWidget>> hidden;
    for (const QPointer<QWidget> &w : registry()) {
        if (w->isVisible()) {
            w->hide();
            hidden.append(w);
        }
    }
    return hidden;
}

void OwnWindows::restore(const QList<QPointer<QWidget>> &windows)
{
    for (const QPointer<QWidget> &w : windows) {
        // Skip windows that were closed or dismissed meanwhile (a toast whose time ran out).
        if (!w || !registry().contains(w))
            continue;
        const bool quiet = w->testAttribute(Qt::WA_ShowWithoutActivating);
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
}

} // namespace vistrel

/*
 * Keeps one list of guarded pointers to the program's windows, so that a capture can take them off
 * the screen and put them back. An application-wide event filter feeds the list on show events,
 * and add() and remove() edit it directly. hideForCapture() returns the windows it hid; that list
 * goes to restore(), which checks it against the registry once more. The registry and the show
 * counter are shared by all of this without a lock.
 */
#include "capture/OwnWindows.h"

#include <QApplication>
#include <QEvent>

namespace vistrel {

namespace {
QList<QPointer<QWidget>> &registry()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// Raised by the event filter alone: a direct call to add() leaves it as it is.
quint64 g_shown = 0;

// Enrols each top-level window as it is shown.
class ShownWindows : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && !widget->testAttribute(Qt::WA_DontShowOnScreen)) {
                const Qt::WindowType type = widget->windowType();
                if (type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop) {
                    OwnWindows::add(widget);
                    ++g_shown;
                }
            }
        }
        // False passes the event on to its receiver; true would swallow the show event.
        return false;
    }
};

void prune()
{
    registry().removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
}
} // namespace

void OwnWindows::enrolEveryWindow()
{
    static QPointer<ShownWindows> watcher;
    if (watcher || !qApp)
        return;
    // Owned by qApp and deleted with it; the guarded pointer then turns null.
    watcher = new ShownWindows(qApp);
    qApp->installEventFilter(watcher);
    // The windows already on screen.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            // Runs visible windows through the same tests as later ones, and counts them too,
            // without sending the widget a second show event.
            QEvent shown(QEvent::Show);
            watcher->eventFilter(widget, &shown);
        }
    }
}

void OwnWindows::add(QWidget *window)
{
    prune();
    // A window shown again, as by restore(), comes through here again; this check keeps it to one
    // entry.
    if (window && !registry().contains(window))
        registry().append(window);
}

void OwnWindows::remove(QWidget *window)
{
    registry().removeAll(window);
    prune();
}

quint64 OwnWindows::shownCount()
{
    return g_shown;
}

QList<QWidget *> OwnWindows::all()
{
    prune();
    QList<QWidget *> windows;
    for (const QPointer<QWidget> &w : registry())
        windows.append(w.data());
    return windows;
}

QRegion OwnWindows::area(const QWidget *window)
{
    if (!window)
        return {};
    const QRegion mask = window->mask();
    if (mask.isEmpty())
        return QRegion(window->frameGeometry());
    // The mask is relative to the widget, so it moves by the client area's corner, not the
    // frame's: with the client area at (100, 50), mask point (0, 0) lands on (100, 50).
    return mask.translated(window->geometry().topLeft());
}

QList<QPointer<QWidget>> OwnWindows::hideForCapture()
{
    prune();
    QList<QPointer<QWidget>> hidden;
    for (const QPointer<QWidget> &w : registry()) {
        // Windows already hidden are left out of the result, so restore() does not bring them up.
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
        // Set only around show(), then put back, so that later shows activate or not as the window
        // itself had chosen.
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
}

} // namespace vistrel

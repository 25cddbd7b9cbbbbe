/*
 * Gives the keyboard back to the overlay: its window takes it first, then the open text editor or
 * the view gets focus.
 */
#include "overlay/KeyboardBack.h"

#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"

#include <QPointer>
#include <QTimer>

namespace vistrel {

void takeKeyboardBackLater(OverlayView &view)
{
    // Runs from the event loop, after the current handler returns; destroying the view first
    // cancels it.
    QTimer::singleShot(0, &view, [v = QPointer<OverlayView>(&view)] {
        if (!v || !v->session())
            return;
        if (auto *window = qobject_cast<OverlayWindow *>(v->window()))
            window->takeKeyboard();
        giveKeysBack(*v);
    });
}

void giveKeysBack(OverlayView &view)
{
    if (view.state().editAnno)
        view.refocusEditor();
    else
        view.setFocus(Qt::OtherFocusReason);
}

} // namespace vistrel

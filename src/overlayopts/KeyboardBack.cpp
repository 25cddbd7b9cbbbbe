/*
 * Gives the keyboard back to an overlay view on a later pass of the event loop, once the current
 * event has been handled.
 */
#include "overlayopts/KeyboardBack.h"

#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"

#include <QPointer>
#include <QTimer>

namespace vistrel {

void takeKeyboardBackLater(OverlayView &view)
{
    QTimer::singleShot(0, &view, [v = QPointer<OverlayView>(&view)] {
        // By then the view may be deleted or its session over.
        if (!v || !v->session())
            return;
        if (auto *window = qobject_cast<OverlayWindow *>(v->window()))
            window->takeKeyboard();
        if (v->state().editAnno)
            v->refocusEditor();
        else
            v->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace vistrel

#include "platform/WindowFocus.h"

#include "platform/XConnection.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace vistrel {

void focusOwnWindow(QWindow *window)
{
    if (!window || !window->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    XConnection *connection = XConnection::shared();
    if (!connection)
        return;
    xcb_connection_t *c = connection->get();
    const auto id = xcb_window_t(window->winId());
    // Qt may believe the window active while the server gave the focus elsewhere: ask it.
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool ours = focus && focus->focus == id;
    std::free(focus);
    if (ours)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    connection->flush();
}

} // namespace vistrel

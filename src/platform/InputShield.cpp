#include "platform/InputShield.h"

#include "platform/XConnection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace vistrel {

namespace {

// Qt's own connection: the shield is mapped before our windows' unmap requests and goes
// after their map requests, in the order in which they are sent.
xcb_connection_t *toolkitConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

std::unique_ptr<InputShield> InputShield::cover(const QList<QRect> &pixels)
{
    xcb_connection_t *c = toolkitConnection();
    XConnection *own = XConnection::shared();
    if (pixels.isEmpty() || !c || !own)
        return nullptr;
    std::unique_ptr<InputShield> shield(new InputShield);
    for (const QRect &r : pixels) {
        if (r.isEmpty())
            continue;
        const xcb_window_t id = xcb_generate_id(c);
        // Placed by us, outside the window manager; the pointer's presses, releases and
        // moves go no further (nobody selects them here, so they are dropped).
        const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                          XCB_EVENT_MASK_POINTER_MOTION};
        xcb_create_window(c, 0, id, own->root(), int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_DONT_PROPAGATE,
                          values);
        xcb_map_window(c, id);
        shield->windows_.append(id);
    }
    xcb_flush(c);
    return shield;
}

InputShield::~InputShield()
{
    xcb_connection_t *c = toolkitConnection();
    if (!c)
        return;
    for (quint32 id : windows_)
        xcb_destroy_window(c, id);
    xcb_flush(c);
}

} // namespace vistrel

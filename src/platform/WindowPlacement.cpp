/*
 * Makes a window sticky across virtual desktops and limits where it takes pointer input, both over
 * the X connection Qt already holds. Stickiness has two paths: for a visible window the change is
 * sent as client messages to the root, for a hidden one it is written into the window's own
 * properties. Both entry points do nothing without a window or an X11 connection. The atom,
 * geometry and property lookups each wait for the server's reply.
 */
#include "platform/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vistrel {

namespace {

// "All desktops" in _NET_WM_DESKTOP.
constexpr quint32 kAllDesktops = 0xFFFFFFFFu;

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    // The 0 is only_if_exists: the server creates a name it does not know yet, so XCB_ATOM_NONE
    // here means that the request itself failed.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A geometry reply also names the window's root, which gives the right one on a display with
// several screens. XCB_WINDOW_NONE when the query fails, as for a window already destroyed.
xcb_window_t rootOf(xcb_connection_t *c, xcb_window_t window)
{
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const xcb_window_t root = geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(geometry);
    return root;
}

void sendToManager(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type,
                   const quint32 (&data)[5])
{
    const xcb_window_t root = rootOf(c, window);
    if (root == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t event;
    // xcb_send_event() copies a full 32-byte event, so fields not set below must be zero rather
    // than stack garbage.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    // The manager holds substructure redirect on the root, so these masks are what deliver the
    // message to it.
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

} // namespace

void WindowPlacement::showOnAllDesktops(QWindow *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection())
        return;
    // Qt's own connection: the requests stay in order with the map request Qt sends next.
    xcb_connection_t *c = x11->connection();
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = intern(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = intern(c, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = intern(c, "_NET_WM_DESKTOP");
    if (!state || !sticky || !desktop)
        return;

    if (window->isVisible()) {
        // _NET_WM_STATE_ADD, then the source "normal application".
        sendToManager(c, id, state, {1, sticky, 0, 1, 0});
        sendToManager(c, id, desktop, {kAllDesktops, 1, 0, 0, 0});
        xcb_flush(c);
        return;
    }

    // Not mapped yet: the window's own properties, which the manager reads when it takes the
    // window on. Other states (Qt adds "above" for stay-on-top windows) are kept.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    bool present = false;
    // An absent property comes back with type none and format 0; the loop is then skipped and the
    // append below creates the property.
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The length is in bytes: 8 bytes are two atoms.
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count && !present; ++i)
            present = atoms[i] == sticky;
    }
    std::free(reply);
    // Appending leaves the atoms already there alone; the check avoids a second sticky entry when
    // the window is shown again.
    if (!present)
        xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &kAllDesktops);
}

void WindowPlacement::setInputArea(QWindow *window, const QRect &area)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection())
        return;
    xcb_connection_t *c = x11->connection();
    // The input shape through an XFixes region, on Qt's connection, which has already
    // agreed on the XFixes version.
    const qreal ratio = window->devicePixelRatio();
    // Device-independent to X pixels, halves rounded away from zero: at ratio 1.5, 10 becomes 15
    // and 101 becomes 152.
    const auto scaled = [ratio](int v) { return int(std::lround(v * ratio)); };
    // A negative size would wrap in the unsigned fields (-1 to 65535), so it is clamped to 0; an
    // empty area leaves the window no pointer input at all.
    xcb_rectangle_t rectangle{qint16(scaled(area.x())), qint16(scaled(area.y())),
                              quint16(std::max(0, scaled(area.width()))),
                              quint16(std::max(0, scaled(area.height())))};
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region, 1, &rectangle);
    xcb_xfixes_set_window_shape_region(c, xcb_window_t(window->winId()), XCB_SHAPE_SK_INPUT, 0, 0,
                                       region);
    // The server has copied the region into the window's shape by now, so the id can be released.
    xcb_xfixes_destroy_region(c, region);
    xcb_flush(c);
}

} // namespace vistrel

/*
 * Opens an X display through xcb, copies the chosen screen's root window data into fields, and
 * answers blocking queries over that connection. The constructor fills the fields only after
 * connection and screen have both passed their checks, so a null connection_ marks failure. The
 * query methods use connection_ unchecked and need a valid object.
 */
#include "platform/XConnection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vistrel {

XConnection::XConnection(const QByteArray &displayName)
{
    int screen = 0;
    xcb_connection_t *c =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screen);
    if (!c || xcb_connection_has_error(c)) {
        // A failed xcb_connect still returns an object, which has to be released with
        // xcb_disconnect.
        if (c)
            xcb_disconnect(c);
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The display name picks the screen: for ":0.1" screen is 1, so the iterator steps once.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    screenNumber_ = screen;
    root_ = it.data->root;
    rootDepth_ = it.data->root_depth;
    rootVisual_ = it.data->root_visual;
    rootWidth_ = it.data->width_in_pixels;
    rootHeight_ = it.data->height_in_pixels;
}

XConnection::~XConnection()
{
    if (connection_)
        xcb_disconnect(connection_);
}

XConnection *XConnection::shared()
{
    // Never destroyed: capture buffers handed out to the rest of the program may still
    // refer to shared memory attached through it while the process exits.
    static XConnection *connection = [] {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return static_cast<XConnection *>(nullptr);
        auto *c = new XConnection();
        if (!c->isValid()) {
            delete c;
            return static_cast<XConnection *>(nullptr);
        }
        return c;
    }();
    return connection;
}

quint32 XConnection::atom(const char *name)
{
    const QByteArray key(name);
    {
        QMutexLocker lock(&atomLock_);
        auto it = atoms_.constFind(key);
        if (it != atoms_.constEnd())
            return *it;
    }
    // The lock is not held while waiting for the server. Two threads may both miss the same name,
    // but they get the same atom, so the second insert changes nothing.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, quint16(key.size()), key.constData()),
        nullptr);
    const quint32 value = reply ? reply->atom : 0;
    std::free(reply);
    // A zero is not cached, so a later call asks again.
    if (value) {
        QMutexLocker lock(&atomLock_);
        atoms_.insert(key, value);
    }
    return value;
}

bool XConnection::hasExtension(const char *name) const
{
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, quint16(std::strlen(name)), name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

void XConnection::roundTrip() const
{
    // The server handles a connection's requests in order, so this reply, itself discarded, shows
    // that the earlier ones are done.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XConnection::flush() const
{
    xcb_flush(connection_);
}

void XConnection::drainErrors() const
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_))
        std::free(event);
}

} // namespace vistrel

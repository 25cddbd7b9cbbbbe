/*
 * Asks the X server about its abilities and derives a 32-bit id for a named screen. The queries
 * use the shared XConnection and give the negative or name-based answer without one, so callers
 * need no check beforehand. flushToolkit() works on Qt's own connection instead, because requests
 * queued there are not sent by flushing another one.
 */
#include "platform/DesktopSession.h"

#include "platform/XConnection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace vistrel {

bool DesktopSession::hasX11()
{
    return XConnection::shared() != nullptr;
}

bool DesktopSession::hasSyntheticInput()
{
    XConnection *connection = XConnection::shared();
    return connection && connection->hasExtension("XTEST");
}

bool DesktopSession::compositing()
{
    XConnection *connection = XConnection::shared();
    if (!connection)
        return false;
    // A compositing manager owns a selection named after its screen, "_NET_WM_CM_S0" for screen 0;
    // no owner means none is running.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(connection->screenNumber());
    xcb_connection_t *c = connection->get();
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, connection->atom(name.constData())), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

void DesktopSession::flushToolkit()
{
    // Does nothing without an application object or when Qt does not run on X11. The flush sends
    // the requests but does not wait until the server has handled them.
    if (auto *x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        xcb_flush(x11->connection());
}

quint32 DesktopSession::nameId(const QString &screenName)
{
    // FNV-1a over the UTF-8 name.
    quint32 hash = 2166136261u;
    for (char ch : screenName.toUtf8()) {
        // The cast keeps a signed char from sign-extending: byte 0xC3 would otherwise flip the
        // upper 24 bits as well.
        hash ^= quint8(ch);
        hash *= 16777619u;
    }
    return hash | 0x80000000u;
}

quint32 DesktopSession::displayId(const QString &screenName)
{
    XConnection *connection = XConnection::shared();
    if (!connection || !connection->hasExtension("RANDR"))
        return nameId(screenName);
    xcb_connection_t *c = connection->get();
    xcb_randr_query_version_reply_t *version =
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
    // The monitor list needs RandR 1.5, so a server that answers 1.4 gets the name-based id.
    const bool monitors = version && (version->major_version > 1 || version->minor_version >= 5);
    std::free(version);
    if (!monitors)
        return nameId(screenName);

    xcb_randr_get_monitors_reply_t *reply =
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection->root(), 1), nullptr);
    if (!reply)
        return nameId(screenName);
    const QByteArray wanted = screenName.toUtf8();
    quint32 id = 0;
    // Stops at the first monitor that has the wanted name and an output; a match without outputs
    // leaves id at 0, which ends in nameId().
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem && !id;
         xcb_randr_monitor_info_next(&it)) {
        xcb_get_atom_name_reply_t *name =
            xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr);
        const bool match = name && QByteArray(xcb_get_atom_name_name(name),
                                              xcb_get_atom_name_name_length(name)) == wanted;
        std::free(name);
        if (match && xcb_randr_monitor_info_outputs_length(it.data) > 0)
            id = xcb_randr_monitor_info_outputs(it.data)[0];
    }
    // Freed only after the loop, since the iterator points into the reply.
    std::free(reply);
    return id ? id : nameId(screenName);
}

} // namespace vistrel

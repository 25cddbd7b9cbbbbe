#include "platform/ClipboardRequestHold.h"

#include "platform/ClipboardPngServer.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace vistrel {

namespace {

xcb_connection_t *toolkitConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

struct Held {
    quint64 hold = 0;
    xcb_selection_request_event_t request{};
};

// The requests as they arrive on Qt's own connection, ahead of Qt's clipboard.
class SelectionRequests : public QAbstractNativeEventFilter {
public:
    static SelectionRequests &shared()
    {
        // Never destroyed: its destructor would look for an event dispatcher after the
        // application has gone.
        static SelectionRequests *requests = new SelectionRequests;
        if (requests->installedOn_ != qApp && qApp) {
            qApp->installNativeEventFilter(requests);
            requests->installedOn_ = qApp;
        }
        return *requests;
    }

    quint64 hold(std::function<bool(const QByteArray &)> waiting)
    {
        const quint64 number = ++lastHold_;
        holds_.emplace(number, std::move(waiting));
        return number;
    }

    void release(quint64 hold)
    {
        if (holds_.erase(hold) == 0)
            return;
        if (std::none_of(held_.cbegin(), held_.cend(),
                         [hold](const Held &held) { return held.hold == hold; }))
            return;
        xcb_connection_t *c = toolkitConnection();
        QList<Held> kept;
        for (const Held &held : std::as_const(held_)) {
            if (held.hold != hold) {
                kept.append(held);
                continue;
            }
            // Back to the owner's window, which is ours: the server delivers an event sent
            // with no mask to the window's own client, and Qt's clipboard takes a sent
            // request as it takes one from the server.
            if (!c)
                continue;
            char event[32] = {};
            static_assert(sizeof(held.request) <= sizeof(event));
            std::memcpy(event, &held.request, sizeof(held.request));
            event[0] = XCB_SELECTION_REQUEST;
            xcb_send_event(c, 0, held.request.owner, XCB_EVENT_MASK_NO_EVENT, event);
        }
        held_ = kept;
        if (c)
            xcb_flush(c);
    }

    int heldCount() const { return int(held_.size()); }

    quint64 serve(std::function<QByteArray(const QByteArray &)> answer)
    {
        const quint64 number = ++lastHold_;
        servers_.emplace(number, std::move(answer));
        return number;
    }

    void stopServing(quint64 server) { servers_.erase(server); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if ((holds_.empty() && servers_.empty()) || type != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        if (request->selection != clipboardAtom())
            return false;
        const QByteArray target = atomName(request->target);
        for (const auto &[number, waiting] : holds_) {
            if (waiting(target)) {
                held_.append({number, *request});
                return true;
            }
        }
        for (const auto &[number, answer] : servers_) {
            QByteArray data = answer(target);
            if (!data.isEmpty())
                return ClipboardPngServer::answer(*request, std::move(data));
        }
        return false;
    }

private:
    xcb_atom_t clipboardAtom()
    {
        if (clipboard_ == XCB_ATOM_NONE) {
            xcb_connection_t *c = toolkitConnection();
            if (!c)
                return XCB_ATOM_NONE;
            if (auto *reply =
                    xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr)) {
                clipboard_ = reply->atom;
                std::free(reply);
            }
        }
        return clipboard_;
    }

    QByteArray atomName(xcb_atom_t atom)
    {
        const auto known = names_.constFind(atom);
        if (known != names_.constEnd())
            return *known;
        xcb_connection_t *c = toolkitConnection();
        QByteArray name;
        if (auto *reply =
                c ? xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr) : nullptr) {
            name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
            std::free(reply);
        }
        names_.insert(atom, name);
        return name;
    }

    QObject *installedOn_ = nullptr;
    quint64 lastHold_ = 0;
    std::map<quint64, std::function<bool(const QByteArray &)>> holds_;
    std::map<quint64, std::function<QByteArray(const QByteArray &)>> servers_;
    QList<Held> held_;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    QHash<xcb_atom_t, QByteArray> names_;
};

} // namespace

quint64 ClipboardRequestHold::hold(std::function<bool(const QByteArray &target)> waiting)
{
    return SelectionRequests::shared().hold(std::move(waiting));
}

void ClipboardRequestHold::release(quint64 hold)
{
    SelectionRequests::shared().release(hold);
}

int ClipboardRequestHold::heldCount()
{
    return SelectionRequests::shared().heldCount();
}

quint64 ClipboardRequestHold::serve(std::function<QByteArray(const QByteArray &target)> answer)
{
    return SelectionRequests::shared().serve(std::move(answer));
}

void ClipboardRequestHold::stopServing(quint64 server)
{
    SelectionRequests::shared().stopServing(server);
}

} // namespace vistrel

#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace vistrel::test {

// Another program that asks for the clipboard step by step, as toolkits do: one window of
// its own and the properties it names, reused from one request to the next. Every call
// blocks, so call it on a thread of its own (the owner of the clipboard needs the main
// thread's event loop to answer).
class ClipboardRequestor {
public:
    struct Property {
        bool present = false;
        xcb_atom_t type = XCB_ATOM_NONE;
        int format = 0;
        QByteArray bytes;
    };

    ClipboardRequestor() : c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_flush(c_);
    }
    ~ClipboardRequestor() { xcb_disconnect(c_); }
    ClipboardRequestor(const ClipboardRequestor &) = delete;
    ClipboardRequestor &operator=(const ClipboardRequestor &) = delete;

    xcb_window_t window() const { return window_; }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    QByteArray name(xcb_atom_t atom)
    {
        QByteArray name;
        if (auto *reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr)) {
            name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
            std::free(reply);
        }
        return name;
    }

    // The server's time now, as a requestor stamps its requests (from a change of a property
    // of its own window).
    xcb_timestamp_t serverTime()
    {
        const xcb_atom_t clock = atom("VISTREL_TEST_CLOCK");
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, clock, XCB_ATOM_INTEGER, 32, 0,
                            nullptr);
        xcb_flush(c_);
        QElapsedTimer waited;
        waited.start();
        while (xcb_generic_event_t *event = next(waited, 10000)) {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            const bool found =
                (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->atom == clock;
            const xcb_timestamp_t time = found ? change->time : 0;
            std::free(event);
            if (found)
                return time;
        }
        return XCB_CURRENT_TIME;
    }

    // From now on learns of each new owner of the clipboard, as a clipboard manager does.
    void watchOwners()
    {
        const xcb_query_extension_reply_t *fixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
        if (!fixes || !fixes->present)
            return;
        std::free(xcb_xfixes_query_version_reply(
            c_, xcb_xfixes_query_version(c_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_xfixes_select_selection_input(c_, root, atom("CLIPBOARD"),
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        ownerEvent_ = fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    }

    // Waits for the clipboard's next owner (after watchOwners()); XCB_WINDOW_NONE when none
    // came in `timeoutMs`.
    xcb_window_t waitForNewOwner(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (xcb_generic_event_t *event = next(waited, timeoutMs)) {
            const auto *taken =
                reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
            const xcb_window_t owner =
                ownerEvent_ != 0 && (event->response_type & 0x7f) == ownerEvent_
                    ? taken->owner
                    : xcb_window_t(XCB_WINDOW_NONE);
            std::free(event);
            if (owner != XCB_WINDOW_NONE)
                return owner;
        }
        return XCB_WINDOW_NONE;
    }

    // Takes a selection (CLIPBOARD_MANAGER, as a clipboard manager does) for its window.
    bool own(const char *selection)
    {
        const xcb_atom_t atom = this->atom(selection);
        xcb_set_selection_owner(c_, window_, atom, serverTime());
        auto *reply = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom), nullptr);
        const bool owned = reply && reply->owner == window_;
        std::free(reply);
        return owned;
    }

    // The next request another program makes of a selection it owns; none (a zero target)
    // when none came in `timeoutMs`.
    xcb_selection_request_event_t waitForRequest(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (xcb_generic_event_t *event = next(waited, timeoutMs)) {
            const bool request = (event->response_type & 0x7f) == XCB_SELECTION_REQUEST;
            xcb_selection_request_event_t found{};
            if (request)
                std::memcpy(&found, event, sizeof found);
            std::free(event);
            if (request)
                return found;
        }
        return {};
    }

    // Answers a request made of it: `property` holds the answer (XCB_ATOM_NONE refuses).
    void notify(const xcb_selection_request_event_t &request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        char event[32] = {};
        std::memcpy(event, &notify, sizeof notify);
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
        xcb_flush(c_);
    }

    // Sets a property of its own window (the list of a MULTIPLE request).
    void set(xcb_atom_t property, xcb_atom_t type, const QList<xcb_atom_t> &atoms)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, property, type, 32,
                            uint32_t(atoms.size()), atoms.constData());
        xcb_flush(c_);
    }

    // Asks for `target` into `property` and waits for the answer: the property named in it,
    // XCB_ATOM_NONE when refused or when nothing came in `timeoutMs`. A request with a time
    // stamp takes only the answer that names it (a late answer to a request given up on the
    // same window is not its own).
    xcb_atom_t ask(const char *target, xcb_atom_t property, xcb_timestamp_t time = XCB_CURRENT_TIME,
                   int timeoutMs = 30000)
    {
        xcb_convert_selection(c_, window_, atom("CLIPBOARD"), atom(target), property, time);
        xcb_flush(c_);
        QElapsedTimer waited;
        waited.start();
        while (xcb_generic_event_t *event = next(waited, timeoutMs)) {
            const auto *answered = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            const bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                                (time == XCB_CURRENT_TIME || answered->time == time);
            const xcb_atom_t answer = answered->property;
            std::free(event);
            if (notify)
                return answer;
        }
        return XCB_ATOM_NONE;
    }

    // Reads a property of its own window, deleting it when `remove`.
    Property read(xcb_atom_t property, bool remove = true)
    {
        Property read;
        auto *reply = xcb_get_property_reply(
            c_,
            xcb_get_property(c_, remove, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 28),
            nullptr);
        if (!reply)
            return read;
        read.present = reply->type != XCB_ATOM_NONE;
        read.type = reply->type;
        read.format = reply->format;
        read.bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                xcb_get_property_value_length(reply));
        std::free(reply);
        xcb_flush(c_);
        return read;
    }

    // The answer in `property` read whole: the bytes themselves, or, after an INCR header,
    // the pieces that follow until the empty one. With `stopAfter` pieces or more read it
    // stops there (the rest stays unread). `announced` gets the size an INCR header gave.
    QByteArray take(xcb_atom_t property, int stopAfter = -1, qint64 *announced = nullptr,
                    int timeoutMs = 30000)
    {
        const Property first = read(property);
        if (first.type != atom("INCR"))
            return first.bytes;
        if (announced && first.bytes.size() >= 4)
            *announced = *reinterpret_cast<const quint32 *>(first.bytes.constData());
        QByteArray data;
        int pieces = 0;
        QElapsedTimer waited;
        waited.start();
        while (xcb_generic_event_t *event = next(waited, timeoutMs)) {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            const bool arrived = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                                 change->atom == property &&
                                 change->state == XCB_PROPERTY_NEW_VALUE;
            std::free(event);
            if (!arrived)
                continue;
            const Property piece = read(property);
            if (piece.bytes.isEmpty())
                return data;
            data.append(piece.bytes);
            if (stopAfter >= 0 && ++pieces >= stopAfter)
                return data;
            waited.restart();
        }
        return {};
    }

private:
    xcb_generic_event_t *next(const QElapsedTimer &clock, int timeoutMs)
    {
        while (clock.elapsed() < timeoutMs && !xcb_connection_has_error(c_)) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(c_))
                return event;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return nullptr;
    }

    xcb_connection_t *c_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    int ownerEvent_ = 0;
};

} // namespace vistrel::test

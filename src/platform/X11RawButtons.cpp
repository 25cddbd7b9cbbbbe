/*
 * Turns the X server's XInput 2 raw button presses into callbacks on a private connection. open()
 * checks step by step that the server can deliver them and builds an object only once the
 * subscription is accepted, so the other methods can rely on it. Presses gather in xcb's queue;
 * drain() empties that queue without waiting, while roundTrip() first makes sure that earlier
 * presses have reached it.
 */
#include "platform/X11RawButtons.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace vistrel {

X11RawButtons::X11RawButtons(std::unique_ptr<XConnection> connection, quint8 opcode)
    : connection_(std::move(connection)), opcode_(opcode)
{
}

std::unique_ptr<X11RawButtons> X11RawButtons::open()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto connection = std::make_unique<XConnection>();
    if (!connection->isValid())
        return nullptr;
    xcb_connection_t *c = connection->get();
    // xcb caches this reply and keeps ownership, so it is not freed here, unlike the version reply
    // below.
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present)
        return nullptr;
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool xi2 = version && version->major_version >= 2;
    std::free(version);
    if (!xi2)
        return nullptr;
    // The request reads the mask words straight after the header, so both sit in one struct; the 1
    // is the mask length in 4-byte units.
    struct {
        xcb_input_event_mask_t head;
        quint32 mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_void_cookie_t cookie =
        xcb_input_xi_select_events_checked(c, connection->root(), 1, &selection.head);
    if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
        std::free(error);
        return nullptr;
    }
    return std::unique_ptr<X11RawButtons>(
        new X11RawButtons(std::move(connection), ext->major_opcode));
}

int X11RawButtons::fileDescriptor() const
{
    return xcb_get_file_descriptor(connection_->get());
}

bool X11RawButtons::drain(const std::function<void(int button)> &pressed)
{
    xcb_connection_t *c = connection_->get();
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(event);
            if (ge->extension == opcode_ && ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
                const int button = int(raw->detail);
                // The number is copied out and the event freed first, so nothing leaks if the
                // callback throws.
                std::free(event);
                pressed(button);
                continue;
            }
        }
        std::free(event);
    }
    return !xcb_connection_has_error(c);
}

bool X11RawButtons::roundTrip()
{
    xcb_connection_t *c = connection_->get();
    // xcb queues the events it reads ahead of this reply, and the descriptor does not signal those
    // again: follow up with drain().
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool answered = reply != nullptr;
    std::free(reply);
    return answered;
}

std::optional<QPoint> X11RawButtons::pointer() const
{
    xcb_connection_t *c = connection_->get();
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root()), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint at(reply->root_x, reply->root_y);
    std::free(reply);
    return at;
}

} // namespace vistrel

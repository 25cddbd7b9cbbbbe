#include "platform/ClickWatcher.h"
#include "platform/SteadyClock.h"

#include <QByteArray>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <thread>

namespace vistrel {

namespace {

// XInput 2 raw button events on the root window of a connection of our own: they arrive
// for every click, whichever client the click goes to, and carry no position, so the
// pointer is queried when one comes.
class X11ClickWatcher : public ClickWatcher {
public:
    X11ClickWatcher(xcb_connection_t *c, xcb_window_t root, quint8 opcode, Callback callback)
        : c_(c), root_(root), opcode_(opcode), callback_(std::move(callback))
    {
        thread_ = std::thread([this] { run(); });
    }

    ~X11ClickWatcher() override
    {
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }

private:
    void run()
    {
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        while (!stop_) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(c_))
                return;
            ::poll(&fd, 1, 100);
        }
    }

    void handle(xcb_generic_event_t *event)
    {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return;
        const auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(event);
        if (ge->extension != opcode_ || ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
            return;
        const auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
        if (raw->detail != 1 && raw->detail != 3)
            return;
        const std::int64_t time = steadyMicroseconds();
        xcb_query_pointer_reply_t *pointer =
            xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        if (!pointer)
            return;
        const QPoint pixel(pointer->root_x, pointer->root_y);
        std::free(pointer);
        callback_({pixel, raw->detail == 3, time});
    }

    xcb_connection_t *c_;
    xcb_window_t root_;
    quint8 opcode_;
    Callback callback_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

std::unique_ptr<ClickWatcher> ClickWatcher::start(Callback callback)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(display.constData(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_input_id);
    xcb_input_xi_query_version_reply_t *version = nullptr;
    if (ext && ext->present)
        version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    if (!version || version->major_version < 2) {
        std::free(version);
        xcb_disconnect(c);
        return nullptr;
    }
    std::free(version);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    struct {
        xcb_input_event_mask_t head;
        quint32 mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(c, root, 1, &mask.head);
    if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
        std::free(error);
        xcb_disconnect(c);
        return nullptr;
    }
    return std::make_unique<X11ClickWatcher>(c, root, ext->major_opcode, std::move(callback));
}

} // namespace vistrel

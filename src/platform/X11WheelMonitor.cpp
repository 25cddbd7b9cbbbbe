#include "platform/WheelMonitor.h"

#include "platform/XConnection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace vistrel {

namespace {

// Raw events (XInput 2) reach the root window of a client that asks for them, for every
// device and whoever has the pointer, and are never consumed by that client: just what
// watching the wheel needs. Each monitor has a connection of its own, so its events never
// mix with anyone else's.
class X11WheelMonitor final : public WheelMonitor {
public:
    explicit X11WheelMonitor(std::unique_ptr<XConnection> connection)
        : connection_(std::move(connection))
    {
    }

    bool open()
    {
        xcb_connection_t *c = connection_->get();
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_input_id);
        if (!ext || !ext->present)
            return false;
        opcode_ = ext->major_opcode;
        xcb_input_xi_query_version_reply_t *version =
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
        const bool xi2 = version && version->major_version >= 2;
        std::free(version);
        if (!xi2)
            return false;
        struct {
            xcb_input_event_mask_t head;
            quint32 mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
        xcb_void_cookie_t cookie =
            xcb_input_xi_select_events_checked(c, connection_->root(), 1, &selection.head);
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            std::free(error);
            return false;
        }
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &X11WheelMonitor::drain);
        return true;
    }

private:
    void drain()
    {
        xcb_connection_t *c = connection_->get();
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
                auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(event);
                if (ge->extension == opcode_ && ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                    auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
                    report(raw->detail);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            notifier_->setEnabled(false);
    }

    void report(quint32 button)
    {
        switch (button) {
        case 4:
            Q_EMIT wheel(0, -1);
            break;
        case 5:
            Q_EMIT wheel(0, 1);
            break;
        case 6:
            Q_EMIT wheel(-1, 0);
            break;
        case 7:
            Q_EMIT wheel(1, 0);
            break;
        default:
            break;
        }
    }

    std::unique_ptr<XConnection> connection_;
    QSocketNotifier *notifier_ = nullptr;
    quint8 opcode_ = 0;
};

} // namespace

std::unique_ptr<WheelMonitor> WheelMonitor::create()
{
    if (!XConnection::shared())
        return nullptr;
    auto connection = std::make_unique<XConnection>();
    if (!connection->isValid())
        return nullptr;
    auto monitor = std::make_unique<X11WheelMonitor>(std::move(connection));
    if (!monitor->open())
        return nullptr;
    return monitor;
}

} // namespace vistrel

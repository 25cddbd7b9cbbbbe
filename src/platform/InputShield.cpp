#include "platform/InputShield.h"

#include "platform/XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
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

struct Watch {
    InputShield::Callbacks callbacks;
    QList<InputShield::Button> caught;
    int windowsLeft = 0;
};

void post(std::function<void()> call)
{
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
}

// The events of the shields' windows, which arrive on Qt's connection among its own: taken
// out before Qt looks at them, until each window's destruction has come back from the
// server (no event of it can follow that).
class ShieldEvents : public QAbstractNativeEventFilter {
public:
    static ShieldEvents &shared()
    {
        // Never destroyed: its destructor would look for an event dispatcher after the
        // application has gone.
        static ShieldEvents *events = new ShieldEvents;
        if (events->installedOn_ != qApp) {
            qApp->installNativeEventFilter(events);
            events->installedOn_ = qApp;
        }
        return *events;
    }

    void watch(quint32 window, const std::shared_ptr<Watch> &watch)
    {
        windows_.insert(window, watch);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (windows_.isEmpty() || type != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        switch (event->response_type & ~0x80) {
        case XCB_ENTER_NOTIFY: {
            const auto *e = reinterpret_cast<xcb_enter_notify_event_t *>(event);
            const std::shared_ptr<Watch> w = windows_.value(e->event);
            if (!w)
                return false;
            if (w->callbacks.entered)
                post(w->callbacks.entered);
            return true;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto *e = reinterpret_cast<xcb_button_press_event_t *>(event);
            const std::shared_ptr<Watch> w = windows_.value(e->event);
            if (!w)
                return false;
            if (e->detail >= 1 && e->detail <= 3)
                w->caught.append({QPoint(e->root_x, e->root_y), int(e->detail),
                                  (event->response_type & ~0x80) == XCB_BUTTON_PRESS});
            return true;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *e = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            const std::shared_ptr<Watch> w = windows_.take(e->window);
            if (!w)
                return false;
            if (--w->windowsLeft == 0 && !w->caught.isEmpty() && w->callbacks.caught) {
                post([caught = w->caught, call = w->callbacks.caught] { call(caught); });
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    QHash<quint32, std::shared_ptr<Watch>> windows_;
    QPointer<QCoreApplication> installedOn_;
};

} // namespace

std::unique_ptr<InputShield> InputShield::cover(const QList<QRect> &pixels, Callbacks callbacks)
{
    xcb_connection_t *c = toolkitConnection();
    XConnection *own = XConnection::shared();
    if (pixels.isEmpty() || !c || !own)
        return nullptr;
    std::unique_ptr<InputShield> shield(new InputShield);
    auto watch = std::make_shared<Watch>();
    watch->callbacks = std::move(callbacks);
    ShieldEvents &events = ShieldEvents::shared();
    for (const QRect &r : pixels) {
        if (r.isEmpty())
            continue;
        const xcb_window_t id = xcb_generate_id(c);
        // Placed by us, outside the window manager. The buttons and the pointer's coming
        // are ours to hear (and, for a press, the button's release with it); its moves go no
        // further.
        const uint32_t values[] = {1,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_ENTER_WINDOW |
                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_POINTER_MOTION};
        xcb_create_window(
            c, 0, id, own->root(), int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
            uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
            XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_DONT_PROPAGATE, values);
        xcb_map_window(c, id);
        events.watch(id, watch);
        ++watch->windowsLeft;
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

#include "platform/RepaintWatch.h"

#include "platform/XConnection.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdlib>

namespace vistrel {

namespace {

// The DAMAGE extension's requests and its one event, as its protocol lays them out (no
// client library for it is needed beyond xcb itself).
xcb_extension_t g_damage = {"DAMAGE", 0};
constexpr quint8 kQueryVersion = 0;
constexpr quint8 kCreate = 1;
constexpr quint8 kRawRectangles = 0;

struct QueryVersionRequest {
    quint8 major = 0;
    quint8 minor = 0;
    quint16 length = 0;
    quint32 clientMajor = 1;
    quint32 clientMinor = 1;
};
struct CreateRequest {
    quint8 major = 0;
    quint8 minor = 0;
    quint16 length = 0;
    quint32 damage = 0;
    quint32 drawable = 0;
    quint8 level = kRawRectangles;
    quint8 pad[3] = {};
};
struct NotifyEvent {
    quint8 responseType;
    quint8 level;
    quint16 sequence;
    quint32 drawable;
    quint32 damage;
    quint32 timestamp;
    qint16 x, y;
    quint16 width, height;
    qint16 gx, gy;
    quint16 gwidth, gheight;
};
static_assert(sizeof(NotifyEvent) == 32);

template <typename Request>
unsigned int send(xcb_connection_t *c, quint8 minor, Request &request, bool void_)
{
    const xcb_protocol_request_t header = {1, &g_damage, minor, quint8(void_ ? 1 : 0)};
    struct iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    return xcb_send_request(c, void_ ? 0 : XCB_REQUEST_CHECKED, parts + 2, &header);
}

template <typename T> struct Freed {
    T *p;
    ~Freed() { std::free(p); }
};

bool roundTrip(xcb_connection_t *c)
{
    Freed<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
    return reply.p != nullptr;
}

} // namespace

struct RepaintWatch::Connection {
    XConnection x;
    quint8 damageEvent = 0;
};

std::unique_ptr<RepaintWatch> RepaintWatch::start(const QList<Window> &windows, const QRect &area)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto connection = std::make_unique<Connection>();
    if (!connection->x.isValid())
        return nullptr;
    xcb_connection_t *c = connection->x.get();
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &g_damage);
    if (!ext || !ext->present)
        return nullptr;
    connection->damageEvent = ext->first_event;
    QueryVersionRequest version;
    const unsigned int versionSeq = send(c, kQueryVersion, version, false);
    Freed<void> versionReply{xcb_wait_for_reply(c, versionSeq, nullptr)};
    if (!versionReply.p)
        return nullptr;

    const xcb_window_t root = connection->x.root();
    // Every child of the root that leaves or comes back is told to us.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

    std::unique_ptr<RepaintWatch> watch(new RepaintWatch);
    watch->area_ = area;
    for (const Window &w : windows) {
        // The window's outermost ancestor below the root: what is on the screen.
        xcb_window_t top = w.id;
        for (int depth = 0; depth < 16; ++depth) {
            Freed<xcb_query_tree_reply_t> tree{
                xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr)};
            if (!tree.p || tree.p->parent == root || tree.p->parent == 0)
                break;
            top = tree.p->parent;
        }
        Freed<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr)};
        Freed<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr)};
        if (!attributes.p || !geometry.p)
            continue; // gone already
        const int border = geometry.p->border_width;
        const QRect frame(geometry.p->x, geometry.p->y, geometry.p->width + 2 * border,
                          geometry.p->height + 2 * border);
        Tracked t;
        t.top = top;
        t.shape =
            (w.shape.isEmpty() ? QRegion(frame) : w.shape.intersected(frame)).intersected(area);
        t.gone = attributes.p->map_state != XCB_MAP_STATE_VIEWABLE;
        watch->tracked_.append(t);
    }

    CreateRequest create;
    create.damage = xcb_generate_id(c);
    create.drawable = root;
    send(c, kCreate, create, true);
    // Both in place before the windows are hidden.
    if (!roundTrip(c))
        return nullptr;
    connection->x.drainErrors();
    watch->connection_ = std::move(connection);
    return watch;
}

RepaintWatch::~RepaintWatch() = default;

void RepaintWatch::read()
{
    xcb_connection_t *c = connection_->x.get();
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        const quint8 type = event->response_type & 0x7f;
        // Sent by a client (the withdrawal notice a toolkit sends after the real unmap), not
        // done by the server.
        const bool sent = (event->response_type & 0x80) != 0;
        if (sent) {
            // nothing was done to the screen
        } else if (type == connection_->damageEvent) {
            const auto *e = reinterpret_cast<const NotifyEvent *>(event);
            if (!pending_.isEmpty())
                pending_ -= QRect(e->x, e->y, e->width, e->height);
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto *e = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
            for (Tracked &t : tracked_) {
                if (t.top == e->window) {
                    // From now on only what is drawn there takes it off the screen.
                    t.gone = true;
                    pending_ += t.shape;
                }
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            for (Tracked &t : tracked_) {
                if (t.top == e->window) {
                    t.gone = false;
                    cameBack_ = true;
                }
            }
        }
        std::free(event);
    }
}

bool RepaintWatch::uncovered()
{
    xcb_flush(connection_->x.get());
    read();
    for (const Tracked &t : tracked_) {
        if (!t.gone)
            return false;
    }
    return pending_.isEmpty();
}

bool RepaintWatch::stayedUncovered()
{
    if (!roundTrip(connection_->x.get()))
        return false;
    return uncovered() && !cameBack_;
}

} // namespace vistrel

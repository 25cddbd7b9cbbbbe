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

// The SHAPE extension's one question asked here: the rectangles of a window's bounding
// region, from the origin of its inside (one rectangle, its border included, when it has no
// shape of its own).
xcb_extension_t g_shape = {"SHAPE", 0};
constexpr quint8 kGetRectangles = 8;
constexpr quint8 kBounding = 0;

struct GetRectanglesRequest {
    quint8 major = 0;
    quint8 minor = 0;
    quint16 length = 0;
    quint32 window = 0;
    quint8 kind = kBounding;
    quint8 pad[3] = {};
};
struct GetRectanglesReply {
    quint8 responseType;
    quint8 ordering;
    quint16 sequence;
    quint32 length;
    quint32 count;
    quint8 pad[20];
    // followed by `count` xcb_rectangle_t
};
static_assert(sizeof(GetRectanglesReply) == 32);

template <typename Request>
unsigned int send(xcb_connection_t *c, quint8 minor, Request &request, bool void_,
                  xcb_extension_t *extension = &g_damage)
{
    const xcb_protocol_request_t header = {1, extension, minor, quint8(void_ ? 1 : 0)};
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

QRect frameOf(const xcb_get_geometry_reply_t &g)
{
    const int border = g.border_width;
    return QRect(g.x, g.y, g.width + 2 * border, g.height + 2 * border);
}

// The windows as the server describes them now, those gone meanwhile left out, with
// their shapes when asked for. The questions go out together and their answers are read
// after: one wait for all of them.
QList<WindowStack::Entry> describe(xcb_connection_t *c, const QList<quint32> &ids,
                                   bool withShapes = false)
{
    QList<xcb_get_window_attributes_cookie_t> attributes;
    QList<xcb_get_geometry_cookie_t> geometries;
    QList<unsigned int> shapes;
    for (quint32 id : ids) {
        attributes.append(xcb_get_window_attributes(c, id));
        geometries.append(xcb_get_geometry(c, id));
        if (withShapes) {
            GetRectanglesRequest request;
            request.window = id;
            shapes.append(send(c, kGetRectangles, request, false, &g_shape));
        }
    }
    QList<WindowStack::Entry> entries;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        Freed<xcb_get_window_attributes_reply_t> a{
            xcb_get_window_attributes_reply(c, attributes[i], nullptr)};
        Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, geometries[i], nullptr)};
        Freed<GetRectanglesReply> shape{withShapes ? static_cast<GetRectanglesReply *>(
                                                         xcb_wait_for_reply(c, shapes[i], nullptr))
                                                   : nullptr};
        if (!a.p || !g.p)
            continue;
        WindowStack::Entry e;
        e.id = ids[i];
        e.frame = frameOf(*g.p);
        e.viewable = a.p->map_state == XCB_MAP_STATE_VIEWABLE;
        e.kind = a.p->_class == XCB_WINDOW_CLASS_INPUT_ONLY ? WindowStack::Kind::InputOnly
                                                            : WindowStack::Kind::Output;
        if (shape.p) {
            const auto *r = reinterpret_cast<const xcb_rectangle_t *>(shape.p + 1);
            QRegion region;
            for (quint32 k = 0; k < shape.p->count; ++k)
                region += QRect(r[k].x, r[k].y, r[k].width, r[k].height);
            // From the frame's top left, outside the border.
            e.shape = region.translated(g.p->border_width, g.p->border_width);
        }
        entries.append(e);
    }
    return entries;
}

// The children of the root, bottom to top, as they stand now.
WindowStack readStack(xcb_connection_t *c, xcb_window_t root)
{
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)};
    if (!tree.p)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree.p);
    return WindowStack(
        describe(c, QList<quint32>(children, children + xcb_query_tree_children_length(tree.p))));
}

} // namespace

struct RepaintWatch::Connection {
    XConnection x;
    quint8 damageEvent = 0;
    bool shapes = false; // the server tells windows' shapes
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
    const xcb_query_extension_reply_t *shapeExt = xcb_get_extension_data(c, &g_shape);
    connection->shapes = shapeExt && shapeExt->present;
    QueryVersionRequest version;
    const unsigned int versionSeq = send(c, kQueryVersion, version, false);
    Freed<void> versionReply{xcb_wait_for_reply(c, versionSeq, nullptr)};
    if (!versionReply.p)
        return nullptr;

    const xcb_window_t root = connection->x.root();
    // Every child of the root that comes, goes, moves or is restacked is told to us from
    // here on; the stack read next holds what came before (a notice of something it already
    // holds changes nothing).
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

    std::unique_ptr<RepaintWatch> watch(new RepaintWatch);
    watch->area_ = area;
    watch->stack_ = readStack(c, root);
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
        const QList<WindowStack::Entry> described = describe(c, {top});
        if (described.isEmpty())
            continue; // gone already
        const QRect frame = described.first().frame;
        Tracked t;
        t.top = top;
        t.shape =
            (w.shape.isEmpty() ? QRegion(frame) : w.shape.intersected(frame)).intersected(area);
        t.gone = !described.first().viewable;
        watch->tracked_.append(t);
    }

    CreateRequest create;
    create.damage = xcb_generate_id(c);
    create.drawable = root;
    send(c, kCreate, create, true);
    // Both in place before the windows are hidden.
    if (!roundTrip(c))
        return nullptr;
    watch->connection_ = std::move(connection);
    return watch;
}

RepaintWatch::~RepaintWatch() = default;

void RepaintWatch::read()
{
    xcb_connection_t *c = connection_->x.get();
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        // Sent by a client (the withdrawal notice a toolkit sends after the real unmap), not
        // done by the server: nothing was done to the screen.
        if ((event->response_type & 0x80) == 0)
            take(event);
        std::free(event);
    }
}

void RepaintWatch::take(const void *raw)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(raw);
    const quint8 type = event->response_type & 0x7f;
    if (type == connection_->damageEvent) {
        const auto *e = reinterpret_cast<const NotifyEvent *>(event);
        if (!pending_.isEmpty())
            pending_ -= QRect(e->x, e->y, e->width, e->height);
        return;
    }
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        stack_.created(e->window, QRect(e->x, e->y, e->width + 2 * e->border_width,
                                        e->height + 2 * e->border_width));
        break;
    }
    case XCB_DESTROY_NOTIFY:
        stack_.destroyed(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
        break;
    case XCB_UNMAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        for (Tracked &t : tracked_) {
            if (t.top == e->window) {
                // From now on only what is drawn there takes it off the screen; what other
                // windows above it covered never showed it.
                t.gone = true;
                learn(stack_.above(t.top, t.shape));
                pending_ += stack_.shownPart(t.top, t.shape);
            }
        }
        stack_.unmapped(e->window);
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        for (Tracked &t : tracked_) {
            if (t.top == e->window) {
                t.gone = false;
                cameBack_ = true;
            }
        }
        stack_.mapped(e->window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        stack_.configured(
            e->window,
            QRect(e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width),
            e->above_sibling);
        break;
    }
    case XCB_GRAVITY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_gravity_notify_event_t *>(event);
        stack_.moved(e->window, QPoint(e->x, e->y));
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_circulate_notify_event_t *>(event);
        stack_.circulated(e->window, e->place == XCB_PLACE_ON_TOP);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        // Taken into a window manager's frame, or given back to the root (on top, unmapped,
        // its size to be asked).
        if (e->parent == connection_->x.root())
            stack_.created(e->window, QRect(e->x, e->y, 0, 0));
        else
            stack_.destroyed(e->window);
        break;
    }
    default:
        break;
    }
}

void RepaintWatch::learn(const QList<quint32> &ids)
{
    // (One gone meanwhile stays as it was.)
    for (const WindowStack::Entry &e : describe(connection_->x.get(), ids, connection_->shapes))
        stack_.learned(e);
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

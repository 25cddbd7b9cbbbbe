/*
 * Lists the desktop's windows from front to back with frame, process id, opacity and role, and
 * tells whether given windows have left the screen. The stacking order comes from the window
 * manager's property, or from the root's children without one. windowsFrontToBack() then sends its
 * questions about all windows in one batch and reads the answers in a second pass. allHidden()
 * instead asks one question at a time, because each answer decides the next.
 */
#include "platform/X11WindowList.h"

#include "platform/XConnection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace vistrel {

namespace {

// Owns a reply that xcb allocated with malloc and frees it on scope exit. Moving empties the
// source and copying is deleted, so a reply is not freed twice; null stands for a failed request.
template <typename T> struct Reply {
    T *data = nullptr;
    Reply() = default;
    explicit Reply(T *d) : data(d) {}
    Reply(Reply &&other) noexcept : data(other.data) { other.data = nullptr; }
    Reply(const Reply &) = delete;
    ~Reply() { std::free(data); }
    T *operator->() const { return data; }
    explicit operator bool() const { return data != nullptr; }
};

using PropertyReply = Reply<xcb_get_property_reply_t>;

// The 32-bit items of a property of the given type, or nothing.
QList<quint32> cardinals(const PropertyReply &reply, quint32 type)
{
    QList<quint32> values;
    // A type of 0 accepts any type. The format check matters because items of 8 or 16 bits would
    // be misread as 32-bit values.
    if (!reply || reply->format != 32 || (type && reply->type != type))
        return values;
    const auto *items = static_cast<const quint32 *>(xcb_get_property_value(reply.data));
    // The length is in bytes: a property with four items reports 16, which gives a count of 4.
    const int count = xcb_get_property_value_length(reply.data) / 4;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(items[i]);
    return values;
}

// Only sends the request; the reply is collected later through the cookie. The length counts
// 32-bit units, so the default of 64 reads at most 64 items and anything beyond is cut off.
xcb_get_property_cookie_t askProperty(xcb_connection_t *c, quint32 window, quint32 property,
                                      quint32 type, quint32 length = 64)
{
    return xcb_get_property(c, 0, window, property, type, 0, length);
}

// The cookies of one window's outstanding requests, kept between the sending pass and the reading
// pass.
struct Pending {
    quint32 window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    xcb_get_property_cookie_t pid;
    xcb_get_property_cookie_t extents;
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t opacity;
};

} // namespace

X11WindowList::X11WindowList(XConnection *connection) : connection_(connection) {}

// Sets *managed on both paths, so the pointer must not be null. An empty list from the window
// manager still counts as managed and does not fall back to the root's children.
QList<quint32> X11WindowList::stackingBottomToTop(bool *managed)
{
    xcb_connection_t *c = connection_->get();
    const quint32 stacking = connection_->atom("_NET_CLIENT_LIST_STACKING");
    // Asks for up to 65536 windows, since the default of 64 items could cut the list short and
    // lose the topmost ones, which come last.
    PropertyReply list(xcb_get_property_reply(
        c, askProperty(c, connection_->root(), stacking, XCB_ATOM_WINDOW, 1u << 16), nullptr));
    if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
        *managed = true;
        return cardinals(list, XCB_ATOM_WINDOW);
    }
    // No EWMH window manager: the root's children are the top-level windows, listed
    // bottom to top.
    *managed = false;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, connection_->root()), nullptr));
    QList<quint32> windows;
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.data);
    for (int i = 0; i < xcb_query_tree_children_length(tree.data); ++i)
        windows.append(children[i]);
    return windows;
}

QList<PlatformWindow> X11WindowList::windowsFrontToBack()
{
    xcb_connection_t *c = connection_->get();
    connection_->drainErrors();
    bool managed = false;
    const QList<quint32> bottomToTop = stackingBottomToTop(&managed);

    const quint32 pidAtom = connection_->atom("_NET_WM_PID");
    const quint32 extentsAtom = connection_->atom("_NET_FRAME_EXTENTS");
    const quint32 typeAtom = connection_->atom("_NET_WM_WINDOW_TYPE");
    const quint32 opacityAtom = connection_->atom("_NET_WM_WINDOW_OPACITY");
    // Keyed by atom so that a window's type list can be looked up directly. Several types share a
    // role: menus, drop-downs, popups and combo lists all count as Menu.
    const QHash<quint32, WindowRole> roles = {
        {connection_->atom("_NET_WM_WINDOW_TYPE_DESKTOP"), WindowRole::Desktop},
        {connection_->atom("_NET_WM_WINDOW_TYPE_DOCK"), WindowRole::Dock},
        {connection_->atom("_NET_WM_WINDOW_TYPE_MENU"), WindowRole::Menu},
        {connection_->atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"), WindowRole::Menu},
        {connection_->atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"), WindowRole::Menu},
        {connection_->atom("_NET_WM_WINDOW_TYPE_COMBO"), WindowRole::Menu},
        {connection_->atom("_NET_WM_WINDOW_TYPE_TOOLTIP"), WindowRole::Tooltip},
        {connection_->atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"), WindowRole::Notification},
        {connection_->atom("_NET_WM_WINDOW_TYPE_DND"), WindowRole::DragIcon},
        {connection_->atom("_NET_WM_WINDOW_TYPE_NORMAL"), WindowRole::Normal},
        {connection_->atom("_NET_WM_WINDOW_TYPE_DIALOG"), WindowRole::Normal},
        {connection_->atom("_NET_WM_WINDOW_TYPE_UTILITY"), WindowRole::Normal},
        {connection_->atom("_NET_WM_WINDOW_TYPE_TOOLBAR"), WindowRole::Normal},
        {connection_->atom("_NET_WM_WINDOW_TYPE_SPLASH"), WindowRole::Normal},
    };

    // Send every question first and read the answers after: one round trip in all
    // instead of several per window, since this runs when a capture starts.
    std::vector<Pending> pending;
    pending.reserve(size_t(bottomToTop.size()));
    // Walks the list backwards, which turns bottom to top into front to back; the second loop
    // keeps that order.
    for (auto it = bottomToTop.crbegin(); it != bottomToTop.crend(); ++it) {
        const quint32 w = *it;
        pending.push_back({w, xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                           xcb_translate_coordinates(c, w, connection_->root(), 0, 0),
                           askProperty(c, w, pidAtom, XCB_ATOM_CARDINAL),
                           askProperty(c, w, extentsAtom, XCB_ATOM_CARDINAL),
                           askProperty(c, w, typeAtom, XCB_ATOM_ATOM),
                           askProperty(c, w, opacityAtom, XCB_ATOM_CARDINAL)});
    }

    QList<PlatformWindow> windows;
    for (const Pending &p : pending) {
        // All seven replies are collected before any is checked, so a window that is left out
        // leaves no reply waiting inside xcb.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(c, p.position, nullptr));
        PropertyReply pid(xcb_get_property_reply(c, p.pid, nullptr));
        PropertyReply extents(xcb_get_property_reply(c, p.extents, nullptr));
        PropertyReply type(xcb_get_property_reply(c, p.type, nullptr));
        PropertyReply opacity(xcb_get_property_reply(c, p.opacity, nullptr));
        // A window that vanished meanwhile answers with errors: leave it out.
        if (!attributes || !geometry || !position)
            continue;

        PlatformWindow window;
        window.id = p.window;
        window.overrideRedirect = attributes->override_redirect;
        // Viewable means that the window and all its ancestors are mapped. Other windows stay in
        // the list with the flag false.
        window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const int border = geometry->border_width;
        // X places the origin inside the border and leaves the border out of the size. An origin
        // of (102, 52) with border 2 and size 800 x 600 becomes (100, 50) with size 804 x 604.
        window.frame = QRect(position->dst_x - border, position->dst_y - border,
                             geometry->width + 2 * border, geometry->height + 2 * border);
        // The extents come as left, right, top, bottom, hence the index order. With 1, 1, 30, 1
        // the frame (100, 50) 804 x 604 grows to (99, 20) 806 x 635.
        if (const QList<quint32> e = cardinals(extents, XCB_ATOM_CARDINAL); e.size() >= 4)
            window.frame.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        if (const QList<quint32> v = cardinals(pid, XCB_ATOM_CARDINAL); !v.isEmpty())
            window.pid = v.first();
        // The property spans the full 32-bit range, so 0xffffffff gives 1.0 and 0x7fffffff about
        // 0.5. Without the property the field keeps its default.
        if (const QList<quint32> v = cardinals(opacity, XCB_ATOM_CARDINAL); !v.isEmpty())
            window.opacity = double(v.first()) / double(0xffffffffu);
        // The first type we know wins; the list is in order of preference.
        for (quint32 atom : cardinals(type, XCB_ATOM_ATOM)) {
            auto role = roles.constFind(atom);
            if (role != roles.constEnd()) {
                window.role = *role;
                break;
            }
        }
        windows.append(window);
    }
    connection_->drainErrors();
    return windows;
}

// True for an empty list. A window that no longer exists counts as hidden, since its requests fail
// and the climb ends there.
bool X11WindowList::allHidden(const QList<quint32> &ids)
{
    xcb_connection_t *c = connection_->get();
    for (quint32 id : ids) {
        // Check the window and its outermost ancestor below the root: a window manager's
        // frame stays on screen a moment after its client has been unmapped.
        quint32 window = id;
        // Each pass tests one window and then moves to its parent, so a mapped frame is found even
        // when the client inside is not viewable. The limit of 16 levels bounds the round trips,
        // two per level.
        for (int depth = 0; depth < 16; ++depth) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                return false;
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            // The climb stops below the root, which is itself viewable and would make everything
            // look visible. A parent of 0 means that the window is a root.
            if (!tree || tree->parent == connection_->root() || tree->parent == 0)
                break;
            window = tree->parent;
        }
    }
    connection_->drainErrors();
    return true;
}

WindowList *WindowList::shared()
{
    // Created on the first call and kept from then on; without a connection that first null is
    // kept too.
    static X11WindowList *list = [] {
        XConnection *connection = XConnection::shared();
        return connection ? new X11WindowList(connection) : nullptr;
    }();
    return list;
}

} // namespace vistrel

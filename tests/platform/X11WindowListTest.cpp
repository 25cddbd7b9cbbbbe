/*
 * Runs the window list against real X servers: bare client windows with chosen properties go in,
 * and ids, frames, order and capture candidates are compared on the way out. The tests on the
 * default display expect a window manager, which takes windows over in its own time, so they poll
 * and read the list anew each round. The last test starts a server of its own without a manager. A
 * connection must be declared before its client windows, since they send their destroy requests
 * through it.
 */
#include "platform/X11WindowList.h"
#include "capture/Capturer.h"
#include "capture/ScreenLayout.h"
#include "capture/WindowRects.h"
#include "platform/XConnection.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// A bare X client window made the way other programs make theirs.
struct ClientWindow {
    // The tests fill this by position, so the order of the fields matters. A null type, a negative
    // pid or an unset opacity leaves that property off the window.
    struct Options {
        QRect rect;
        bool overrideRedirect = false;
        const char *type = "_NET_WM_WINDOW_TYPE_NORMAL";
        qint64 pid = 4242; // somebody else's
        std::optional<quint32> opacity;
        bool map = true;
    };

    ClientWindow(XConnection &x, const Options &o) : x(x)
    {
        xcb_connection_t *c = x.get();
        id = xcb_generate_id(c);
        // xcb reads the values in the order of the mask bits, lowest first: back pixel, then
        // override-redirect.
        const quint32 values[] = {0x808080u, o.overrideRedirect ? 1u : 0u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, x.root(), qint16(o.rect.x()),
                          qint16(o.rect.y()), quint16(o.rect.width()), quint16(o.rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // Ask the window manager to honour the position we chose.
        const quint32 hints[18] = {1u | 4u, 0, 0, 0, 0};
        // The first of the 18 words holds the flags: 1 says the user chose the position, 4 that
        // the program did. The place itself comes from the window's geometry, so the other words
        // stay 0.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        if (o.type) {
            const quint32 type = x.atom(o.type);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x.atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM, 32, 1, &type);
        }
        if (o.pid >= 0) {
            const quint32 pid = quint32(o.pid);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x.atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        if (o.opacity) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x.atom("_NET_WM_WINDOW_OPACITY"),
                                XCB_ATOM_CARDINAL, 32, 1, &*o.opacity);
        }
        if (o.map)
            xcb_map_window(c, id);
        xcb_flush(c);
    }
    ~ClientWindow()
    {
        xcb_destroy_window(x.get(), id);
        xcb_flush(x.get());
    }
    // Under a window manager this is a request that it carries out later, so a caller has to wait
    // for the new order.
    void raise()
    {
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x.get(), id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(x.get());
    }
    // Gives left, right, top and bottom, or an empty list until the manager has set the property.
    // The request asks for 4 words, but the reply's length is in bytes, hence 16.
    QList<quint32> frameExtents()
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            x.get(),
            xcb_get_property(x.get(), 0, id, x.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
            nullptr);
        QList<quint32> values;
        if (reply && xcb_get_property_value_length(reply) == 16) {
            const auto *v = static_cast<const quint32 *>(xcb_get_property_value(reply));
            values = {v[0], v[1], v[2], v[3]};
        }
        std::free(reply);
        return values;
    }

    XConnection &x;
    quint32 id = 0;
};

// The pointer leads into the list passed in, so that list has to outlive it.
const PlatformWindow *find(const QList<PlatformWindow> &windows, quint32 id)
{
    for (const PlatformWindow &w : windows) {
        if (w.id == id)
            return &w;
    }
    return nullptr;
}

qsizetype indexOf(const QList<PlatformWindow> &windows, quint32 id)
{
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (windows[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

TEST(X11WindowList, ManagedWindowsAreListedWithTheirFramesAndFilteredAsCandidates)
{
    XConnection x;
    ASSERT_TRUE(x.isValid());
    X11WindowList list(&x);

    ClientWindow normal(x, {QRect(100, 120, 300, 200)});
    ClientWindow dock(x, {QRect(0, 770, 1280, 30), false, "_NET_WM_WINDOW_TYPE_DOCK"});
    ClientWindow popup(x, {QRect(500, 100, 300, 200), true});
    ClientWindow tiny(x, {QRect(700, 100, 20, 10)});
    ClientWindow clear(x,
                       {QRect(800, 300, 300, 200), false, "_NET_WM_WINDOW_TYPE_NORMAL", 4242, 0u});
    ClientWindow mine(x,
                      {QRect(900, 400, 300, 200), false, "_NET_WM_WINDOW_TYPE_NORMAL", getpid()});
    QWidget qtWindow;
    qtWindow.setGeometry(300, 500, 300, 200);
    qtWindow.show();

    // The window manager takes the windows over one by one.
    ASSERT_TRUE(waitUntil([&] {
        const QList<PlatformWindow> all = list.windowsFrontToBack();
        for (quint32 id :
             {normal.id, dock.id, tiny.id, clear.id, mine.id, quint32(qtWindow.winId())}) {
            const PlatformWindow *w = find(all, id);
            if (!w || !w->viewable)
                return false;
        }
        return normal.frameExtents().size() == 4;
    }));

    const QList<PlatformWindow> all = list.windowsFrontToBack();
    EXPECT_EQ(find(all, popup.id), nullptr) << "the window manager does not list popups";
    EXPECT_EQ(find(all, dock.id)->role, WindowRole::Dock);
    EXPECT_EQ(find(all, mine.id)->pid, getpid());
    EXPECT_NEAR(find(all, clear.id)->opacity, 0.0, 1e-9);

    // The frame: the client's place grown by the decorations the manager reports.
    const QList<quint32> e = normal.frameExtents();
    const PlatformWindow *n = find(all, normal.id);
    ASSERT_NE(n, nullptr);
    EXPECT_GT(e[2], 0u) << "openbox gives a title bar";
    // With extents of 1, 1, 20 and 5, for instance, the 300 by 200 client would have a frame of
    // 302 by 225.
    EXPECT_EQ(n->frame.size(), QSize(300 + int(e[0] + e[1]), 200 + int(e[2] + e[3])));

    // Of all these, only the ordinary window of another program is a capture target.
    const QList<QRectF> rects = Capturer::windowRects();
    const ScreenLayout layout = ScreenLayout::current();
    // The others drop out: a dock, an unlisted popup, a window of 20 by 10, a fully transparent
    // one and two that count as this process's own. The rectangles are in global points, so the
    // frame goes through the layout first.
    EXPECT_EQ(rects, QList<QRectF>{layout.toGlobalPoints(n->frame)});
}

TEST(X11WindowList, FrontToBackFollowsTheStacking)
{
    XConnection x;
    X11WindowList list(&x);
    ClientWindow a(x, {QRect(100, 100, 300, 200)});
    ClientWindow b(x, {QRect(150, 150, 300, 200)});
    ASSERT_TRUE(waitUntil([&] {
        const QList<PlatformWindow> all = list.windowsFrontToBack();
        const qsizetype ia = indexOf(all, a.id), ib = indexOf(all, b.id);
        // A lower index is nearer the front. Both must be found first: a missing b would give -1
        // and pass as being in front.
        return ia >= 0 && ib >= 0 && ib < ia;
    })) << "the later window is in front";
    a.raise();
    EXPECT_TRUE(waitUntil([&] {
        const QList<PlatformWindow> all = list.windowsFrontToBack();
        return indexOf(all, a.id) >= 0 && indexOf(all, a.id) < indexOf(all, b.id);
    })) << "raised, the first one comes before";
}

TEST(X11WindowList, HiddenMeansTheFrameIsGoneToo)
{
    XConnection x;
    X11WindowList list(&x);
    QWidget framed;
    framed.setGeometry(200, 200, 200, 100);
    framed.show();
    ASSERT_TRUE(waitUntil([&] {
        const PlatformWindow *w = nullptr;
        const QList<PlatformWindow> all = list.windowsFrontToBack();
        w = find(all, quint32(framed.winId()));
        return w && w->viewable;
    }));
    const QList<quint32> ids{quint32(framed.winId())};
    // Asked while the window is known to be viewable, so that the later true comes from hide() and
    // not from a window not yet mapped.
    EXPECT_FALSE(list.allHidden(ids));
    framed.hide();
    EXPECT_TRUE(waitUntil([&] { return list.allHidden(ids); }));
}

// A server without a window manager: the root's children are the list.
TEST(X11WindowList, WithoutAWindowManagerTheRootsChildrenAreListed)
{
    QProcess server;
    // With -displayfd 1 the server picks a free display and writes its number to stdout once it is
    // ready; a line reading 5 becomes the display name :5.
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, 20000));
    const QByteArray display = ":" + server.readLine().trimmed();
    {
        XConnection x(display);
        ASSERT_TRUE(x.isValid());
        X11WindowList list(&x);
        ClientWindow below(x, {QRect(10, 20, 300, 200)});
        ClientWindow popup(x, {QRect(50, 60, 300, 200), true});
        ClientWindow hidden(x, {QRect(70, 80, 300, 200), false, nullptr, -1, {}, false});
        // No manager steps in here, so a round trip is enough where the other tests poll.
        x.roundTrip();

        const QList<PlatformWindow> all = list.windowsFrontToBack();
        ASSERT_GE(all.size(), 3);
        // New windows go on top, so front to back is the reverse of creation; the unmapped one is
        // listed too.
        EXPECT_EQ(all[0].id, hidden.id);
        EXPECT_EQ(all[1].id, popup.id);
        EXPECT_EQ(all[2].id, below.id);
        EXPECT_FALSE(all[0].viewable);
        EXPECT_TRUE(all[1].overrideRedirect);
        EXPECT_EQ(all[2].frame, QRect(10, 20, 300, 200));
        EXPECT_EQ(all[2].pid, 4242);

        const ScreenLayout layout({{QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)}});
        // Global y counts upwards from the bottom of the 600 high screen: the window ends 20 + 200
        // = 220 below the top, so its lower edge lies at 380. The unmapped window and the
        // override-redirect popup are left out.
        EXPECT_EQ(selectWindowRects(all, layout, getpid(), {}),
                  QList<QRectF>{QRectF(10, 600 - 220, 300, 200)});
    }
    server.terminate();
    server.waitForFinished();
}

// The server's account of windows of ours leaving the screen: an area counts as uncovered
// only once what lies beneath has drawn it again.
#include "platform/RepaintWatch.h"
#include "platform/XConnection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Windows placed by this test itself, outside any window manager, on a connection of its own.
class Desk {
public:
    Desk() { gc_ = xcb_generate_id(x.get()); }
    ~Desk()
    {
        for (quint32 id : windows_)
            xcb_destroy_window(x.get(), id);
        xcb_flush(x.get());
    }

    // A window without a background: what it uncovers stays as it was until it draws.
    quint32 window(const QRect &r, std::optional<quint32> background = std::nullopt)
    {
        xcb_connection_t *c = x.get();
        const quint32 id = xcb_generate_id(c);
        quint32 mask = XCB_CW_OVERRIDE_REDIRECT;
        QList<quint32> values;
        if (background) {
            mask |= XCB_CW_BACK_PIXEL;
            values.append(*background);
        }
        values.append(1);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, x.root(), qint16(r.x()), qint16(r.y()),
                          quint16(r.width()), quint16(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, mask, values.constData());
        xcb_map_window(c, id);
        windows_.append(id);
        x.roundTrip();
        return id;
    }
    // Fills a rectangle of the window (its own coordinates) with a colour.
    void fill(quint32 window, const QRect &r, quint32 colour)
    {
        xcb_connection_t *c = x.get();
        if (!gcMade_) {
            xcb_create_gc(c, gc_, window, XCB_GC_FOREGROUND, &colour);
            gcMade_ = true;
        }
        xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t rect{qint16(r.x()), qint16(r.y()), quint16(r.width()),
                                   quint16(r.height())};
        xcb_poly_fill_rectangle(c, window, gc_, 1, &rect);
        x.roundTrip();
    }
    void unmap(quint32 id)
    {
        xcb_unmap_window(x.get(), id);
        x.roundTrip();
    }
    void map(quint32 id)
    {
        xcb_map_window(x.get(), id);
        x.roundTrip();
    }
    // One pixel of the screen as it is now.
    quint32 pixel(QPoint p)
    {
        xcb_connection_t *c = x.get();
        xcb_get_image_reply_t *reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), qint16(p.x()),
                                              qint16(p.y()), 1, 1, ~0u),
                                nullptr);
        if (!reply)
            return 0;
        quint32 value = 0;
        std::memcpy(&value, xcb_get_image_data(reply), 4);
        std::free(reply);
        return value & 0xffffff;
    }

    XConnection x;

private:
    QList<quint32> windows_;
    quint32 gc_ = 0;
    bool gcMade_ = false;
};

constexpr quint32 kGrey = 0x808080, kMagenta = 0xff00ff, kGreen = 0x20c040;

} // namespace

TEST(RepaintWatch, AnAreaIsUncoveredOnlyOnceWhatLiesBeneathHasDrawnAllOfIt)
{
    Desk desk;
    const QRect page(300, 200, 300, 200);
    const quint32 beneath = desk.window(page);
    desk.fill(beneath, QRect(QPoint(0, 0), page.size()), kGrey);
    const QRect ours(350, 250, 120, 60);
    const quint32 above = desk.window(ours, kMagenta);
    ASSERT_EQ(desk.pixel(ours.center()), kMagenta);

    std::unique_ptr<RepaintWatch> watch = RepaintWatch::start({{above, {}}}, page);
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->uncovered()) << "still on the screen";

    // Gone from the server, but its pixels are still there: beneath has not drawn yet.
    desk.unmap(above);
    EXPECT_FALSE(watch->stayedUncovered());
    EXPECT_EQ(desk.pixel(ours.center()), kMagenta) << "the premise: nothing drew there yet";
    EXPECT_EQ(watch->pending(), QRegion(ours));

    // Half of it drawn again: half still shows our window.
    const QRect inPage = ours.translated(-page.topLeft());
    desk.fill(beneath, inPage.adjusted(0, 0, -inPage.width() / 2, 0), kGreen);
    EXPECT_FALSE(watch->stayedUncovered());
    EXPECT_EQ(watch->pending(), QRegion(ours.adjusted(ours.width() / 2, 0, 0, 0)));

    desk.fill(beneath, inPage.adjusted(inPage.width() / 2, 0, 0, 0), kGreen);
    EXPECT_TRUE(waitUntil([&] { return watch->uncovered(); }));
    EXPECT_TRUE(watch->stayedUncovered());
    EXPECT_EQ(desk.pixel(ours.center()), kGreen);

    // Back on the screen: a grab now could show it.
    desk.map(above);
    EXPECT_FALSE(watch->stayedUncovered());
}

TEST(RepaintWatch, OnlyWhatTheWindowCoversOfTheGrabbedAreaAndOfItsShapeCounts)
{
    struct Case {
        const char *name;
        QRegion shape; // empty: the whole window
        QRect area;
        QRegion pending;
    };
    const QRect ours(350, 250, 120, 60);
    const Case cases[] = {
        {"the whole window inside the area", {}, {300, 200, 300, 200}, QRegion(ours)},
        {"the area takes its left half", {}, {300, 200, 110, 200}, QRegion(350, 250, 60, 60)},
        {"a shape: only its ring",
         QRegion(ours).subtracted(ours.adjusted(5, 5, -5, -5)),
         {300, 200, 300, 200},
         QRegion(ours).subtracted(ours.adjusted(5, 5, -5, -5))},
        {"the area elsewhere", {}, {0, 0, 100, 100}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        const quint32 beneath = desk.window(QRect(300, 200, 300, 200));
        desk.fill(beneath, QRect(0, 0, 300, 200), kGrey);
        const quint32 above = desk.window(ours, kMagenta);
        std::unique_ptr<RepaintWatch> watch = RepaintWatch::start({{above, c.shape}}, c.area);
        ASSERT_TRUE(watch);
        desk.unmap(above);
        EXPECT_EQ(watch->stayedUncovered(), c.pending.isEmpty());
        EXPECT_EQ(watch->pending(), c.pending);
    }
}

TEST(RepaintWatch, AWindowAlreadyOffTheScreenLeavesNothingToWaitFor)
{
    Desk desk;
    const QRect ours(350, 250, 120, 60);
    const quint32 above = desk.window(ours, kMagenta);
    desk.unmap(above);
    std::unique_ptr<RepaintWatch> watch = RepaintWatch::start({{above, {}}}, ours);
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->uncovered());
    EXPECT_TRUE(watch->stayedUncovered());
}

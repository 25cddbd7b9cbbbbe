// The server's account of windows of ours leaving the screen: an area counts as uncovered
// only once what lies beneath has drawn it again.
#include "platform/RepaintWatch.h"
#include "support/RawDesk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vistrel;
using namespace vistrel::test;

namespace {

constexpr quint32 kGrey = 0x808080, kMagenta = 0xff00ff, kGreen = 0x20c040, kBlue = 0x2040c0;

} // namespace

TEST(RepaintWatch, AnAreaIsUncoveredOnlyOnceWhatLiesBeneathHasDrawnAllOfIt)
{
    RawDesk desk;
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
        RawDesk desk;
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
    RawDesk desk;
    const QRect ours(350, 250, 120, 60);
    const quint32 above = desk.window(ours, kMagenta);
    desk.unmap(above);
    std::unique_ptr<RepaintWatch> watch = RepaintWatch::start({{above, {}}}, ours);
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->uncovered());
    EXPECT_TRUE(watch->stayedUncovered());
}

TEST(RepaintWatch, WhatAnotherProgramsWindowCoversOfOursIsNotWaitedFor)
{
    const QRect page(300, 200, 300, 200);
    const QRect ours(350, 250, 120, 60);
    // Over the top right corner of ours: a panel, a notification.
    const QRect corner(430, 230, 80, 50);
    const QRegion lessCorner = QRegion(ours).subtracted(corner);
    struct Case {
        const char *name;
        // What the other program does before the watch starts, and between its start and
        // our window's going (`shown`: its window over the corner, if it made one first).
        std::function<void(RawDesk &other, quint32 oursId, quint32 &shown)> before, meanwhile;
        QRegion pending;
        // Its window has something to draw again once ours is gone: it was beneath ours.
        bool otherExposed = false;
    };
    // Like ours and the page, it draws itself (no background the server would paint).
    const auto overCorner = [&](RawDesk &other, quint32, quint32 &shown) {
        shown = other.window(corner);
        other.fill(shown, QRect(QPoint(0, 0), corner.size()), kBlue);
    };
    const auto none = [](RawDesk &, quint32, quint32 &) {};
    const Case cases[] = {
        {"its window over the corner from the start", overCorner, none, lessCorner},
        {"its window comes over the corner after the watch began", none, overCorner, lessCorner},
        {"its window leaves before ours goes", overCorner,
         [](RawDesk &other, quint32, quint32 &shown) { other.unmap(shown); }, QRegion(ours)},
        {"its window moves off ours before ours goes", overCorner,
         [](RawDesk &other, quint32, quint32 &shown) { other.move(shown, QPoint(0, 0)); },
         QRegion(ours)},
        {"its window restacked beneath ours", overCorner,
         [](RawDesk &other, quint32 oursId, quint32 &shown) {
             other.restack(shown, oursId, XCB_STACK_MODE_BELOW);
         },
         QRegion(ours), true},
        {"a ring of its around all of ours, shaped so", none,
         [&](RawDesk &other, quint32, quint32 &) {
             const QRect frame = ours.adjusted(-20, -20, 20, 20);
             const QRect local(QPoint(0, 0), frame.size());
             const quint32 ring = other.window(frame);
             other.shape(ring, QRegion(local).subtracted(local.adjusted(30, 30, -30, -30)));
             other.fill(ring, local, kBlue);
         },
         QRegion(ours.adjusted(10, 10, -10, -10))},
        {"a window that shows nothing over all of ours", none,
         [&](RawDesk &other, quint32, quint32 &) { other.inputOnly(ours); }, QRegion(ours)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawDesk desk;
        // Another program, on a connection of its own.
        RawDesk other;
        const quint32 beneath = desk.window(page);
        desk.fill(beneath, QRect(QPoint(0, 0), page.size()), kGrey);
        const quint32 above = desk.window(ours, kMagenta);
        quint32 shown = 0;
        c.before(other, above, shown);
        std::unique_ptr<RepaintWatch> watch = RepaintWatch::start({{above, {}}}, page);
        ASSERT_TRUE(watch);
        c.meanwhile(other, above, shown);
        desk.unmap(above);
        EXPECT_FALSE(watch->stayedUncovered());
        EXPECT_EQ(watch->pending(), c.pending);

        // What ours uncovered draws itself again: the page all of itself (the screen shows
        // what the other window leaves of it), the other window only if it was beneath ours
        // (one on top has nothing to draw again).
        desk.fill(beneath, QRect(QPoint(0, 0), page.size()), kGreen);
        if (c.otherExposed)
            other.fill(shown, QRect(QPoint(0, 0), corner.size()), kBlue);
        EXPECT_TRUE(waitUntil([&] { return watch->uncovered(); }));
        EXPECT_TRUE(watch->stayedUncovered());
    }
}

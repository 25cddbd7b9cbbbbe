/*
 * Checks what OverlayState works out from its own fields: the choices read from preferences, the
 * outline drawn around the hole and the pointer's shape. The fields are set directly, with no
 * window or mouse event, and the answers are read back at once. The selection, the phase, the tool
 * and the passive flag decide together, so the order in which they take precedence is what matters
 * here. The preference store is shared by the whole process, unlike the states, which are local to
 * a test.
 */
#include "overlay/OverlayState.h"
#include "core/Prefs.h"

#include <gtest/gtest.h>

using namespace vistrel;

TEST(OverlayState, StoredChoicesOutsideTheirSetsFallBack)
{
    struct Case {
        qint64 shapeTool;
        Tool expected;
    };
    const Case cases[] = {
        {9, Tool::rect}, {42, Tool::rect}, {2, Tool::ellipse}, {8, Tool::diamond}};
    for (const Case &c : cases) {
        // Written as a raw number under its key, so that values outside the accepted set reach
        // fromPrefs.
        PrefStore::shared().setValue(QStringLiteral("shapeTool"), c.shapeTool);
        EXPECT_EQ(OverlayState::fromPrefs({100, 100}, 1, {}).shapeTool, c.expected) << c.shapeTool;
    }
    // The text style falls back to bold, not to the first case of the shape tool's kind; 3 below
    // is an accepted value and is kept.
    Prefs::setTextStyle(7);
    EXPECT_EQ(OverlayState::fromPrefs({100, 100}, 1, {}).textStyle, TextStyle::bold);
    Prefs::setTextStyle(3);
    EXPECT_EQ(OverlayState::fromPrefs({100, 100}, 1, {}).textStyle, TextStyle::label);
    // Removes the last stored number, 8, which would otherwise be the shape tool for later readers
    // of the same store.
    PrefStore::shared().remove(QStringLiteral("shapeTool"));
}

TEST(OverlayState, HoverAndSelectionOutlines)
{
    OverlayState s;
    s.bounds = {1280, 800};
    s.hoverRect = QRectF(100, 100, 300, 200);
    s.corner = 40;

    // Hover: square corners, a 3-point border just inside, no handles.
    std::optional<HoleLook> look = s.holeLook();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->cornerRadius, 0);
    EXPECT_EQ(look->borderWidth, 3);
    // This is the line's centre: moved in by half of 3 points, so the border's outer side meets
    // the hovered rectangle.
    EXPECT_EQ(look->borderRect, QRectF(101.5, 101.5, 297, 197));
    EXPECT_FALSE(look->handles);
    s.passive = true;
    EXPECT_FALSE(s.holeLook()); // a passive display shows no hover
    s.passive = false;

    // Selection: 1.5 points just outside; the hole previews the corner, limited to half the
    // short side (40 on 30 × 20 gives 10).
    s.selection = QRectF(10, 10, 30, 20);
    // The hover rectangle is still set; the outline below follows the selection, which takes
    // precedence.
    s.phase = Phase::selected();
    look = s.holeLook();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->cornerRadius, 10);
    EXPECT_EQ(look->borderWidth, 1.5);
    // Moved out by half of 1.5 points: 10 − 0.75 = 9.25 and 30 + 1.5 = 31.5, so the border's inner
    // side touches the selection.
    EXPECT_EQ(look->borderRect, QRectF(9.25, 9.25, 31.5, 21.5));
    EXPECT_TRUE(look->handles);
    // Handles only without a tool and while selected.
    s.tool = Tool::pen;
    EXPECT_FALSE(s.holeLook()->handles);
    s.tool = Tool::none;
    s.phase = Phase::moving({20, 20});
    EXPECT_FALSE(s.holeLook()->handles);

    // While a region is dragged out, the rectangle from its start to the pointer.
    s.phase = Phase::creating({300, 300});
    // The pointer is left of the start, yet the rectangle comes out with positive sides. The old
    // selection is still set and does not show during the drag.
    s.mouse = {250, 380};
    EXPECT_EQ(s.shownRect(), QRectF(250, 300, 50, 80));
    s.mouse = {300, 380};
    EXPECT_FALSE(s.holeLook()); // no width yet
}

TEST(OverlayState, CursorRules)
{
    OverlayState s;
    s.bounds = {1280, 800};
    struct Case {
        const char *what;
        std::function<void(OverlayState &)> set;
        OverlayCursor expected;
    };
    // Gives a state a selection in the selected phase; its handles lie at x 100, 200, 300 and y
    // 100, 150, 200.
    const auto selected = [](OverlayState &o) {
        o.selection = QRectF(100, 100, 200, 100);
        o.phase = Phase::selected();
    };
    const Case cases[] = {
        {"idle", [](OverlayState &) {}, OverlayCursor::crosshair},
        {"passive", [](OverlayState &o) { o.passive = true; }, OverlayCursor::arrow},
        {"bottom middle handle",
         [&](OverlayState &o) {
             // Two points above handle 1 at (200, 100), within its reach, so the handle decides
             // although the pointer is inside the selection.
             selected(o);
             o.mouse = {200, 102};
         },
         OverlayCursor::resizeUpDown},
        {"right middle handle",
         [&](OverlayState &o) {
             selected(o);
             o.mouse = {298, 150};
         },
         OverlayCursor::resizeLeftRight},
        {"corner handle",
         [&](OverlayState &o) {
             selected(o);
             // Exactly on handle 4; corners show the crosshair instead of a resize arrow.
             o.mouse = {300, 200};
         },
         OverlayCursor::crosshair},
        {"inside",
         [&](OverlayState &o) {
             selected(o);
             // 50 points from the nearest handle, so the inside of the selection decides.
             o.mouse = {150, 150};
         },
         OverlayCursor::openHand},
        {"outside",
         [&](OverlayState &o) {
             selected(o);
             o.mouse = {500, 500};
         },
         OverlayCursor::arrow},
        {"tool outside",
         [&](OverlayState &o) {
             selected(o);
             o.tool = Tool::pen;
             o.mouse = {500, 500};
         },
         OverlayCursor::arrow},
        {"text tool inside",
         [&](OverlayState &o) {
             selected(o);
             o.tool = Tool::text;
             o.mouse = {150, 150};
         },
         OverlayCursor::iBeam},
        {"pen inside",
         [&](OverlayState &o) {
             selected(o);
             o.tool = Tool::pen;
             o.mouse = {150, 150};
         },
         OverlayCursor::crosshair},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes its own copy, so nothing carries over to the next one.
        OverlayState o = s;
        c.set(o);
        EXPECT_EQ(o.cursor(false), c.expected);
    }
    // The argument overrides the state: the same idle state gives the crosshair with false.
    EXPECT_EQ(s.cursor(true), OverlayCursor::unchanged);

    // Over a text annotation the text tool shows the open hand (it would drag it).
    OverlayState t = s;
    selected(t);
    t.tool = Tool::text;
    const AnnotationRef text = Annotation::make(Tool::text, Qt::red, 2);
    text->text = QStringLiteral("Hi");
    text->points = {{120, 180}};
    t.log.append(text);
    // The hit box depends on the text and its place, so it is read after both are set. The same
    // tool shows the I-beam elsewhere in the selection.
    t.mouse = text->hitBox().center();
    EXPECT_EQ(t.cursor(false), OverlayCursor::openHand);
}

/*
 * Drives the phase machine with mouse, key and focus events and checks the state it leaves and the
 * calls it makes to its host. The machine works on the fixture's OverlayState, which tests also
 * change directly between events, and FakeHost records calls by name until it is cleared. A drag
 * is a press, one or more moves and a release; the phase is chosen at the press or during the
 * moves, and the release settles the result. View coordinates have y growing upwards.
 */
#include "core/Prefs.h"
#include "overlay/FakeHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vistrel;
using namespace vistrel::test;
using Kind = Phase::Kind;

namespace {

// Holds one state, one fake host and a machine working on both; select and draw bring them to a
// starting point through real mouse events.
class PhaseMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.bounds = {1280, 800};
        state.scale = 1;
        // Front to back: a small window over a large one.
        state.windowRects = {{200, 200, 300, 200}, {100, 100, 800, 500}};
        host.state = &state;
        // Preferences outlast a test, and one test below turns number text on, so both are set
        // afresh here.
        Prefs::setSketch(false);
        Prefs::setNumberText(false);
    }

    // Selects a region by dragging it out, as a user would.
    void select(const QRectF &r)
    {
        // topLeft is the corner with the smaller y, which is the bottom left in this view. There
        // must be no tool chosen and nothing under the press that would be moved or resized
        // instead.
        machine.mouseDown(r.topLeft(), 1, false);
        machine.mouseDragged(r.topLeft() + QPointF(r.width() / 2, r.height() / 2), false);
        machine.mouseDragged(r.topLeft() + QPointF(r.width(), r.height()), false);
        machine.mouseUp();
    }

    // Draws one annotation with the tool from a to b.
    AnnotationRef draw(Tool tool, QPointF a, QPointF b, bool shift = false)
    {
        // The tool stays chosen afterwards; a test that needs none must reset it.
        state.tool = tool;
        machine.mouseDown(a, 1, false);
        machine.mouseDragged(b, shift);
        // Read before the release, which leaves the drawing phase. The annotation is returned even
        // if the release then discards it.
        const AnnotationRef made = state.phase.annotation;
        machine.mouseUp();
        return made;
    }

    OverlayState state;
    FakeHost host;
    // Declared last because it is built from the two members above; they must exist before it and
    // outlive it.
    PhaseMachine machine{state, host};
};

} // namespace

TEST_F(PhaseMachineTest, AClickSelectsTheFrontMostWindowUnderThePointerOrTheDisplay)
{
    struct Case {
        QPointF press;
        QPointF release;
        QRectF expected;
    };
    // A movement of up to and including 3 points still counts as a click: (2, 2) is about 2.8
    // long, and exactly 3 passes too.
    const Case cases[] = {
        {{250, 250}, {250, 250}, {200, 200, 300, 200}}, // the front window
        {{150, 150}, {152, 152}, {100, 100, 800, 500}}, // the window behind, 2.8 pt moved
        {{1000, 700}, {1003, 700}, {0, 0, 1280, 800}},  // no window: the display; 3 pt is a click
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.press.x() << "," << c.press.y());
        // Assigned in place, so the machine goes on working with the same object while selection
        // and phase start over.
        state = OverlayState{state.bounds, 1, state.windowRects};
        machine.pointerMoved(c.press);
        machine.mouseDown(c.press, 1, false);
        // A press alone decides nothing yet: it may become a click on a window or a region drag.
        EXPECT_TRUE(state.phase.is(Kind::pressing));
        machine.mouseDragged(c.release, false);
        EXPECT_TRUE(state.phase.is(Kind::pressing));
        machine.mouseUp();
        EXPECT_TRUE(state.phase.is(Kind::selected));
        EXPECT_EQ(state.selection, c.expected);
        // The hovered window has become the selection, so its hover outline must go.
        EXPECT_FALSE(state.hoverRect);
    }
}

TEST_F(PhaseMachineTest, DraggingOutARegionClampsToTheViewAndDropsTinyOnes)
{
    // 3.01 points of movement start a region.
    machine.mouseDown({600, 300}, 1, false);
    machine.mouseDragged({603.01, 300}, false);
    EXPECT_TRUE(state.phase.is(Kind::creating));
    // Past the display's edge the region ends at the edge.
    machine.mouseDragged({1400, -50}, false);
    // The pointer itself is clamped, 1400 to 1280 and -50 to 0, and the region follows from it.
    EXPECT_EQ(state.mouse, QPointF(1280, 0));
    EXPECT_EQ(state.shownRect(), QRectF(600, 0, 680, 300));
    machine.mouseUp();
    EXPECT_EQ(state.selection, QRectF(600, 0, 680, 300));
    EXPECT_TRUE(host.called(QStringLiteral("layoutControls")));

    // A region 3.9 points wide is dropped: back to hovering.
    state = OverlayState{state.bounds, 1, state.windowRects};
    machine.mouseDown({600, 300}, 1, false);
    machine.mouseDragged({603.9, 400}, false);
    machine.mouseDragged({600.1, 400}, false); // a wiggle back keeps it a region drag
    machine.mouseDragged({603.9, 400}, false);
    machine.mouseUp();
    // One short side is enough, although the region is 100 points high. The press lies over the
    // large window, so an empty selection also shows that the release was not taken for a click.
    EXPECT_TRUE(state.phase.is(Kind::idle));
    EXPECT_FALSE(state.selection);
}

TEST_F(PhaseMachineTest, MovingKeepsTheSizeResizingFlipsAndTooSmallClears)
{
    select({100, 100, 200, 100});
    ASSERT_EQ(state.selection, QRectF(100, 100, 200, 100));
    // Grab inside, push against the left edge: it stops there.
    machine.mouseDown({150, 150}, 1, false);
    EXPECT_TRUE(state.phase.is(Kind::moving));
    EXPECT_TRUE(host.called(QStringLiteral("closedHand")));
    // The pointer moves by -350, which would put the left edge at -250; it is held at 0 with the
    // width unchanged.
    machine.mouseDragged({-200, 150}, false);
    machine.mouseUp();
    EXPECT_EQ(state.selection, QRectF(0, 100, 200, 100));
    EXPECT_TRUE(state.phase.is(Kind::selected));

    // Handle 3 (right middle) dragged past the left edge flips the region.
    machine.mouseDown({200, 150}, 1, false);
    ASSERT_TRUE(state.phase.is(Kind::resizing));
    EXPECT_EQ(state.phase.handle, 3);
    // The pointer is clamped to x = 0, where the left edge already is, so the width becomes 0. The
    // empty rectangle stays as the selection until the release.
    machine.mouseDragged({-50.5, 150}, false);
    EXPECT_EQ(state.selection, QRectF(0, 100, 0, 100));
    machine.mouseDragged({-10, 150}, false);
    machine.mouseUp();
    // Resized to under 2 points after rounding: the selection is gone.
    EXPECT_FALSE(state.selection);
    // Without a selection the machine goes back to idle, ready for a new region.
    EXPECT_TRUE(state.phase.is(Kind::idle));
}

TEST_F(PhaseMachineTest, PressingOutsideStartsAFreshRegionOnlyWithoutAnnotations)
{
    select({100, 100, 200, 100});
    machine.mouseDown({600, 600}, 1, false);
    // The region drag begins with the press itself; the pressing phase of a first click is skipped
    // and the old selection is dropped at once.
    EXPECT_TRUE(state.phase.is(Kind::creating));
    EXPECT_FALSE(state.selection);
    machine.mouseDragged({700, 700}, false);
    machine.mouseUp();
    EXPECT_EQ(state.selection, QRectF(600, 600, 100, 100));

    draw(Tool::rect, {610, 610}, {650, 650});
    // draw leaves its tool chosen, and the rule for presses outside concerns the state without a
    // tool.
    state.tool = Tool::none;
    machine.mouseDown({100, 100}, 1, false);
    // With a drawing present the press outside changes nothing, so the drawing keeps the region it
    // was made in.
    EXPECT_TRUE(state.phase.is(Kind::selected));
    EXPECT_EQ(state.selection, QRectF(600, 600, 100, 100));
}

TEST_F(PhaseMachineTest, ShortShapesAreDiscardedPenDotsStay)
{
    select({0, 0, 1000, 700});
    struct Case {
        Tool tool;
        QPointF end;
        bool kept;
    };
    // Shapes need a length of 3 points: 2.9 is dropped and exactly 3 stays. A diamond 50 wide and
    // 0 high stays too, so one long side is enough. Pen and mosaic strokes have no minimum.
    const Case cases[] = {
        {Tool::rect, {102, 102}, false},  {Tool::ellipse, {100, 102.9}, false},
        {Tool::diamond, {50, 100}, true}, {Tool::arrow, {102, 100}, false},
        {Tool::line, {100, 103}, true},   {Tool::pen, {100, 100}, true},
        {Tool::mosaic, {100, 100}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.tool));
        // Kept annotations pile up from case to case, so the count is compared with the one before
        // the drawing.
        const qsizetype before = state.log.annotations().size();
        const AnnotationRef a = draw(c.tool, {100, 100}, c.end);
        ASSERT_TRUE(a);
        EXPECT_EQ(state.log.annotations().size(), before + (c.kept ? 1 : 0));
        EXPECT_TRUE(state.phase.is(Kind::selected));
        EXPECT_FALSE(state.liveAnno);
    }
}

TEST_F(PhaseMachineTest, DrawingStaysInsideTheSelectionAndShiftConstrains)
{
    select({100, 100, 400, 300});
    state.tool = Tool::rect;
    machine.mouseDown({200, 200}, 1, false);
    const AnnotationRef r = state.phase.annotation;
    // While drawing, only the live view redraws: the overlay is not refreshed.
    host.clear();
    machine.mouseDragged({240, 210}, true);
    EXPECT_FALSE(host.called(QStringLiteral("refresh")));
    EXPECT_TRUE(host.called(QStringLiteral("updateLive")));
    machine.mouseUp();
    // The drag is (40, 10); with Shift the larger difference counts for both sides, so the end is
    // (240, 240).
    EXPECT_EQ(r->end(), QPointF(240, 240));

    const AnnotationRef pen = draw(Tool::pen, {300, 300}, {900, -100});
    // The selection covers x 100 to 500 and y 100 to 400, so 900 becomes 500 and -100 becomes 100.
    EXPECT_EQ(pen->end(), QPointF(500, 100)); // clamped into the selection

    // The redo history ends with every press of a tool.
    machine.undo();
    // The undone pen stroke waits here, which gives the next press something to clear.
    EXPECT_EQ(state.log.redoStack().size(), 1);
    draw(Tool::line, {150, 150}, {300, 300});
    EXPECT_TRUE(state.log.redoStack().isEmpty());
}

TEST_F(PhaseMachineTest, EraserStrokeAndUndoRestoreEverythingItTook)
{
    select({0, 0, 1000, 700});
    // Strokes that start and end on one point are kept as dots, which makes them small targets for
    // the eraser.
    const AnnotationRef a = draw(Tool::pen, {100, 100}, {100, 100});
    const AnnotationRef b = draw(Tool::pen, {200, 100}, {200, 100});
    const AnnotationRef c = draw(Tool::pen, {300, 100}, {300, 100});
    state.tool = Tool::eraser;
    machine.mouseDown({100, 100}, 1, false);
    EXPECT_TRUE(state.phase.is(Kind::erasing));
    machine.mouseDragged({200, 100}, false);
    machine.mouseDragged({300, 100}, false);
    machine.mouseUp();
    EXPECT_TRUE(state.log.annotations().isEmpty());
    // One press-to-release stroke makes one entry, however many annotations it takes; that is why
    // a single undo brings back all three.
    EXPECT_EQ(state.log.eraseLog().size(), 1);

    const AnnotationRef fresh = draw(Tool::pen, {500, 500}, {500, 500});
    machine.undo(); // the new drawing first
    // Undo follows the order of the actions, not their kind: the drawing is newer than the
    // erasing, so it goes first and the erased dots stay away.
    EXPECT_TRUE(state.log.annotations().isEmpty());
    machine.undo(); // then all three erased, at their places
    EXPECT_EQ(state.log.annotations(), QList<AnnotationRef>({a, b, c}));
    Q_UNUSED(fresh)
}

TEST_F(PhaseMachineTest, BadgesAreNumberedByCount)
{
    select({0, 0, 1000, 700});
    state.tool = Tool::number;
    machine.mouseDown({100, 100}, 1, false);
    machine.mouseUp();
    machine.mouseDown({200, 100}, 1, false);
    machine.mouseUp();
    ASSERT_EQ(state.log.annotations().size(), 2);
    const AnnotationRef first = state.log.annotations()[0];
    EXPECT_EQ(first->number, 1);
    EXPECT_EQ(state.log.annotations()[1]->number, 2);

    state.tool = Tool::eraser;
    machine.mouseDown({100, 100}, 1, false);
    machine.mouseUp();
    state.tool = Tool::number;
    machine.mouseDown({300, 100}, 1, false);
    machine.mouseUp();
    // The number is the count of badges plus one. One badge is left after erasing, so the new one
    // gets 2, the number the remaining badge already has.
    EXPECT_EQ(state.log.annotations().last()->number, 2);
    // With number text turned off in SetUp, a badge opens no editor.
    EXPECT_FALSE(host.called(QStringLiteral("startEditing")));
}

TEST_F(PhaseMachineTest, ABadgeWithTextOpensItsCompanionForTyping)
{
    Prefs::setNumberText(true);
    // Typing needs an editor on the host as well as the preference.
    host.editorAvailable = true;
    select({0, 0, 1000, 700});
    state.tool = Tool::number;
    machine.mouseDown({100, 100}, 1, false);
    // The companion is there right after the press, before any release, and follows its badge in
    // the list.
    ASSERT_EQ(state.log.annotations().size(), 2);
    const AnnotationRef badge = state.log.annotations()[0];
    const AnnotationRef text = state.log.annotations()[1];
    EXPECT_EQ(text->tool, Tool::text);
    EXPECT_EQ(text->style, TextStyle::whiteStroke);
    EXPECT_EQ(host.edited, text);
    // The text starts further right than the badge's own width, so it does not begin on top of it.
    EXPECT_GT(text->start().x(), badge->start().x() + badge->width);
    // A click outside the selection ends typing; the empty companion goes.
    machine.mouseUp();
    machine.mouseDown({1100, 750}, 1, false);
    // Nothing was typed, so ending the edit removes the companion and leaves the badge.
    EXPECT_EQ(state.log.annotations(), QList<AnnotationRef>({badge}));
}

TEST_F(PhaseMachineTest, DoubleClickFinishesOnlyWithoutATool)
{
    select({100, 100, 200, 100});
    host.clear();
    // The first click of the pair grabs the selection and lets it go unmoved; the press with a
    // click count of 2 is what finishes.
    machine.mouseDown({150, 150}, 1, false);
    machine.mouseUp();
    machine.mouseDown({150, 150}, 2, false);
    EXPECT_TRUE(host.called(QStringLiteral("done")));

    host.clear();
    state.tool = Tool::rect;
    machine.mouseDown({150, 150}, 2, false);
    EXPECT_FALSE(host.called(QStringLiteral("done")));
    // With a tool the second press starts a drawing like any other, so quick repeated strokes do
    // not end the capture.
    EXPECT_TRUE(state.phase.is(Kind::drawing));
}

TEST_F(PhaseMachineTest, DoubleClickOnATextEditsItOnlyWithTheTextOrNumberTool)
{
    host.editorAvailable = true;
    select({0, 0, 1000, 700});
    const AnnotationRef text = Annotation::make(Tool::text, Qt::red, 2);
    text->text = QStringLiteral("Hello");
    text->points = {{100, 300}};
    state.log.append(text);
    // Taken after the text and its place are set, since the hit box follows from them.
    const QPointF on = text->hitBox().center();

    state.tool = Tool::text;
    machine.mouseDown(on, 2, false);
    EXPECT_EQ(host.edited, text);
    EXPECT_TRUE(state.phase.is(Kind::selected));
    // Ends the edit, so that the next press meets a plain text and not one being typed.
    host.commitText();

    state.tool = Tool::rect;
    machine.mouseDown(on, 2, false);
    // With a shape tool the press grabs the text instead of drawing over it, even on a double
    // click.
    EXPECT_TRUE(state.phase.is(Kind::draggingAnno));
    machine.mouseDragged(on + QPointF(10, -5), false);
    machine.mouseUp();
    // The text moves by the pointer's offset: 100 + 10 and 300 − 5.
    EXPECT_EQ(text->start(), QPointF(110, 295));
    EXPECT_FALSE(state.liveAnno);
}

TEST_F(PhaseMachineTest, RightClickResetsTheSelectionElseEndsTheCapture)
{
    select({100, 100, 200, 100});
    draw(Tool::rect, {110, 110}, {150, 150});
    // The first right click clears selection, drawings, redo history and tool together; the
    // capture itself goes on.
    machine.rightMouseDown({700, 700});
    EXPECT_TRUE(state.phase.is(Kind::idle));
    EXPECT_FALSE(state.selection);
    EXPECT_TRUE(state.log.annotations().isEmpty());
    EXPECT_FALSE(state.log.canRedo());
    EXPECT_EQ(state.tool, Tool::none);
    EXPECT_FALSE(host.called(QStringLiteral("endSession")));

    // Now there is nothing left to reset, so the same click ends the capture.
    machine.rightMouseDown({700, 700});
    EXPECT_TRUE(host.called(QStringLiteral("endSession")));

    // While text is typed the right click ends the whole capture.
    host.session = true;
    host.clear();
    select({100, 100, 200, 100});
    // Set directly, without an editor. The click below falls inside the selection, yet the open
    // edit takes precedence over resetting.
    state.editAnno = Annotation::make(Tool::text, Qt::red, 2);
    machine.rightMouseDown({150, 150});
    EXPECT_TRUE(host.called(QStringLiteral("endSession")));
}

TEST_F(PhaseMachineTest, KeysByRoleThenByLetter)
{
    using Key = KeyPress::Key;
    // Clears the recorded calls first, so a check after a press sees what that key alone caused.
    const auto press = [&](Key key, QChar c = {}, bool command = false, bool shift = false) {
        host.clear();
        machine.keyDown(KeyPress{key, c, command, shift});
    };

    press(Key::enter);
    EXPECT_TRUE(host.calls.isEmpty()); // nothing selected, nothing picked
    // Picked windows give Enter something to finish without a selection; they are cleared below so
    // that later presses act on the selection.
    state.multi = {1};
    press(Key::enter);
    EXPECT_TRUE(host.called(QStringLiteral("multiDone")));
    state.multi.clear();
    press(Key::other, u's', true);
    // Saving needs a selection; the same keys work further down once there is one.
    EXPECT_FALSE(host.called(QStringLiteral("save")));

    select({100, 100, 200, 100});
    press(Key::enter);
    EXPECT_TRUE(host.called(QStringLiteral("done")));
    press(Key::other, u'c', true);
    EXPECT_TRUE(host.called(QStringLiteral("done")));
    // The letter alone copies the colour; with the command key it finishes the capture, as Enter
    // does.
    press(Key::other, u'c');
    EXPECT_TRUE(host.called(QStringLiteral("copyColor")));
    press(Key::other, u's', true);
    EXPECT_TRUE(host.called(QStringLiteral("save")));

    press(Key::left);
    // An arrow key moves by 1 point, with Shift by 10. Up raises y, since y grows upwards.
    EXPECT_EQ(state.selection, QRectF(99, 100, 200, 100));
    press(Key::up, {}, false, true);
    EXPECT_EQ(state.selection, QRectF(99, 110, 200, 100));
    press(Key::down, {}, false, true);
    press(Key::down, {}, false, true);
    press(Key::down, {}, false, true);
    press(Key::down, {}, false, true);
    // Four steps of 10 down from y = 110 give 70.
    EXPECT_EQ(state.selection, QRectF(99, 70, 200, 100));
    state.selection = QRectF(1079, 0, 200, 100);
    press(Key::right, {}, false, true);
    // Ten points would lead to 1089, but a width of 200 in a view of 1280 allows at most 1080.
    EXPECT_EQ(state.selection, QRectF(1080, 0, 200, 100)); // held inside the view

    draw(Tool::rect, {1100, 10}, {1150, 60});
    press(Key::other, u'z', true);
    EXPECT_TRUE(state.log.annotations().isEmpty());
    press(Key::other, u'z', true, true);
    // Shift turns undo into redo, which brings the drawing back.
    EXPECT_EQ(state.log.annotations().size(), 1);

    press(Key::escape);
    EXPECT_TRUE(host.called(QStringLiteral("endSession")));
}

TEST_F(PhaseMachineTest, TwoAltPressesWithinFourTenthsOfASecondSaveAndOpen)
{
    select({100, 100, 200, 100});
    machine.altPressed(1000);
    // The time in milliseconds is passed in, so no waiting is needed. 390 after the first press is
    // in time; the gap of exactly 400 below is too long.
    machine.altPressed(1390);
    EXPECT_TRUE(host.called(QStringLiteral("saveAndOpen")));

    host.clear();
    machine.altPressed(5000);
    machine.altPressed(5400);
    EXPECT_FALSE(host.called(QStringLiteral("saveAndOpen")));
    // The late press starts a new pair.
    machine.altPressed(5700);
    // 5700 − 5400 = 300: the press that came too late for the first pair counts as the first of
    // this one.
    EXPECT_TRUE(host.called(QStringLiteral("saveAndOpen")));
}

TEST_F(PhaseMachineTest, APassiveDisplayTakesTheFocusOnlyWhileEveryDisplayIsIdle)
{
    state.passive = true;
    // Another display is busy, so neither a press nor a movement may pull the focus away from it.
    host.allIdle = false;
    machine.mouseDown({100, 100}, 1, false);
    EXPECT_FALSE(host.called(QStringLiteral("takeFocus")));
    EXPECT_TRUE(state.phase.is(Kind::idle));
    machine.pointerMoved({120, 120});
    EXPECT_FALSE(host.called(QStringLiteral("takeFocus")));

    host.allIdle = true;
    machine.pointerMoved({130, 130});
    // Moving the pointer is enough once every display is idle; no click is needed.
    EXPECT_TRUE(host.called(QStringLiteral("takeFocus")));
}

TEST_F(PhaseMachineTest, HoverFollowsThePointerOnlyWhileIdleAndActive)
{
    host.clear();
    machine.pointerMoved({250, 250});
    // The point lies in both windows; the first in the list is the front one.
    EXPECT_EQ(state.hoverRect, QRectF(200, 200, 300, 200));
    EXPECT_TRUE(host.called(QStringLiteral("refresh")));
    host.clear();
    machine.pointerMoved({260, 250}); // same window: only the magnifier and hint
    EXPECT_FALSE(host.called(QStringLiteral("refresh")));
    EXPECT_TRUE(host.called(QStringLiteral("updateAux")));
    machine.pointerExited();
    EXPECT_FALSE(state.hoverRect);
    EXPECT_TRUE(host.called(QStringLiteral("hideAux")));

    // Shift-clicks pick windows (or the desktop) and stay idle.
    machine.mouseDown({250, 250}, 1, true);
    machine.mouseDown({150, 150}, 1, true);
    machine.mouseDown({250, 250}, 1, true);
    machine.mouseDown({1200, 750}, 1, true);
    // A second Shift-click takes a window out again: 0 goes in, 1 goes in, 0 goes out, which
    // leaves 1. The press beside all windows picks the desktop instead.
    EXPECT_EQ(state.multi, QList<int>({1}));
    EXPECT_TRUE(state.multiDesktop);
    EXPECT_TRUE(state.phase.is(Kind::idle));

    machine.setPassive(true);
    EXPECT_FALSE(state.hoverRect);
    // A passive view may have missed movements, so the pointer's place is asked of the host on
    // becoming active, and the hover is worked out from it.
    host.pointer = {250, 250};
    machine.setPassive(false);
    EXPECT_EQ(state.mouse, QPointF(250, 250));
    EXPECT_EQ(state.hoverRect, QRectF(200, 200, 300, 200));
}

TEST_F(PhaseMachineTest, ASelectedRegionGoesToTheIntentOrShowsTheBars)
{
    // These intents take the region over as soon as it is selected, so no bars are laid out for
    // them.
    const CaptureIntent handedOff[] = {CaptureIntent::ocr, CaptureIntent::translate,
                                       CaptureIntent::shell, CaptureIntent::longShot,
                                       CaptureIntent::record};
    for (CaptureIntent intent : handedOff) {
        host.clear();
        host.sessionIntent = intent;
        // Called directly, without dragging out a region first, since the intent alone decides the
        // branch.
        machine.enterSelected();
        EXPECT_TRUE(host.called(QStringLiteral("intentAction")));
        EXPECT_FALSE(host.called(QStringLiteral("layoutControls")));
    }
    host.clear();
    host.sessionIntent = CaptureIntent::normal;
    machine.enterSelected();
    EXPECT_TRUE(host.called(QStringLiteral("layoutControls")));
    EXPECT_TRUE(state.phase.is(Kind::selected));
}

TEST_F(PhaseMachineTest, HoveredWindowCaptureTakesTheWindowUnderThePointerElseTheDisplay)
{
    // Only the pointer is set, not the hover rectangle, so the window must be found from the
    // position.
    state.mouse = {250, 250};
    machine.captureHoveredWindow();
    EXPECT_EQ(state.selection, QRectF(200, 200, 300, 200));
    EXPECT_TRUE(host.called(QStringLiteral("done")));
    state.mouse = {1200, 50};
    machine.captureHoveredWindow();
    // No window lies at (1200, 50), so the whole view is taken, and it replaces the selection of
    // the first call.
    EXPECT_EQ(state.selection, QRectF(0, 0, 1280, 800));
}

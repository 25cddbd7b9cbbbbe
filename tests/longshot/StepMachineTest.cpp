// The decisions of a running scrolling capture: what each verdict on a frame leads to, and
// whether a step scrolls, captures or waits, by hand and with automatic scrolling.
#include "longshot/StepMachine.h"

#include "longshot/LongShotMath.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace vistrel;
using namespace vistrel::longshot;

namespace {

using Result = Stitcher::Result;
using Actions = StepMachine::Actions;
using Fail = StepMachine::Fail;
using Preview = StepMachine::Preview;
using Note = StepMachine::Note;
using Plan = StepMachine::Plan;

// A step that scrolls: the pointer over the free part of the region, a first frame taken.
StepMachine::Moment scrolling()
{
    StepMachine::Moment m;
    m.hasFirst = true;
    m.pointerOnFree = true;
    return m;
}

// One event of a run: an automatic step that scrolls, a click of the wheel (the user's or
// ours), a while without anything, or a verdict with the rows the stitcher then holds below
// its first frame.
struct Event {
    enum class Kind { Scroll, Click, Rest, Verdict };
    Kind kind = Kind::Verdict;
    Result verdict;
    int bodyRows = 0;
    Actions expected;
};

Event scroll()
{
    return {Event::Kind::Scroll, {}, 0, {}};
}
Event wheelClick()
{
    return {Event::Kind::Click, {}, 0, {}};
}
// Longer than a page takes to show a click.
Event rest()
{
    return {Event::Kind::Rest, {}, 0, {}};
}
Event verdict(Result r, int bodyRows, Actions expected = {})
{
    return {Event::Kind::Verdict, r, bodyRows, expected};
}

// Unchanged, though the picture changed (a caret, an animation, or a scroll not told).
Result changedPicture()
{
    Result r = Result::unchanged();
    r.pictureChanged = true;
    return r;
}

Actions hide(Preview preview = Preview::Keep)
{
    Actions a;
    a.fail = Fail::Hide;
    a.preview = preview;
    return a;
}

Actions with(std::function<void(Actions &)> set)
{
    Actions a;
    set(a);
    return a;
}

std::string describe(const Actions &a)
{
    return "fail " + std::to_string(int(a.fail)) + " preview " + std::to_string(int(a.preview)) +
           " restart " + std::to_string(a.restart) + " finish " +
           (a.finish ? std::to_string(int(*a.finish)) : std::string("-")) + " clicks " +
           std::to_string(a.clicks) + " note " + std::to_string(int(a.note));
}

} // namespace

TEST(StepMachine, WhatEachVerdictLeadsTo)
{
    const Actions refresh = with([](Actions &a) { a.preview = Preview::Refresh; });
    const Actions restart = with([](Actions &a) {
        a.restart = true;
        a.preview = Preview::Refresh;
    });
    const auto finish = [](LongShotEnd end) {
        return with([end](Actions &a) {
            a.fail = Fail::Hide;
            a.finish = end;
        });
    };
    // Half of the first step of 20 is 10, at least 4: one click back.
    const Actions backOff = with([](Actions &a) {
        a.clicks = -1;
        a.note = Note::Overshot;
    });
    const Actions turned = with([](Actions &a) { a.note = Note::TurnedAround; });
    const Actions failed = with([](Actions &a) { a.fail = Fail::ShowStitchFailed; });
    struct Case {
        const char *name;
        bool automatic;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"by hand: the first frame shows at once, joined rows at most every 0.3 s",
         false,
         {verdict(Result::first(), 0, refresh),
          verdict(Result::appended(50), 50, hide(Preview::Update))}},
        {"by hand: the third mismatch after rows were joined shows the failure",
         false,
         {verdict(Result::noMatch(), 100), verdict(Result::noMatch(), 100),
          verdict(Result::noMatch(), 100,
                  with([](Actions &a) { a.fail = Fail::ShowStitchFailed; }))}},
        {"by hand: a joined frame starts the count of mismatches again",
         false,
         {verdict(Result::noMatch(), 100), verdict(Result::noMatch(), 100),
          verdict(Result::appended(10), 110, hide(Preview::Update)),
          verdict(Result::noMatch(), 110), verdict(Result::noMatch(), 110)}},
        {"by hand: the second mismatch before anything was joined starts again from it",
         false,
         {verdict(Result::noMatch(), 0), verdict(Result::noMatch(), 0, restart),
          verdict(Result::noMatch(), 0)}},
        {"by hand: going backwards asks to scroll on",
         false,
         {verdict(Result::backward(), 100, with([](Actions &a) { a.fail = Fail::ShowWentBack; }))}},
        {"by hand: a page that stops moving never ends the capture",
         false,
         {verdict(Result::unchanged(), 100, hide()), verdict(Result::unchanged(), 100, hide()),
          verdict(Result::unchanged(), 100, hide()), verdict(Result::unchanged(), 100, hide())}},
        {"a new size changes nothing", false, {verdict(Result::sizeChanged(), 100)}},
        {"automatic: the third frame in a row that did not move is the end of the page",
         true,
         {scroll(), verdict(Result::unchanged(), 100, hide()), scroll(),
          verdict(Result::unchanged(), 100, hide()), scroll(),
          verdict(Result::unchanged(), 100, finish(LongShotEnd::PageEnd))}},
        {"automatic: a page that never moved below its first frame did not scroll",
         true,
         {verdict(Result::first(), 0, refresh), scroll(), verdict(Result::unchanged(), 0, hide()),
          scroll(), verdict(Result::unchanged(), 0, hide()), scroll(),
          verdict(Result::unchanged(), 0, finish(LongShotEnd::NoScroll))}},
        // Frames that changed without a scroll that could be told, or could not be placed:
        // whether the page scrolled was not measured.
        {"automatic: a picture that changed but never joined the first frame is no proof of a "
         "page that did not scroll",
         true,
         {verdict(Result::first(), 0, refresh), scroll(), verdict(changedPicture(), 0, hide()),
          scroll(), verdict(changedPicture(), 0, hide()), scroll(),
          verdict(changedPicture(), 0, finish(LongShotEnd::NotJoined))}},
        {"automatic: nor is a frame that could not be placed before three unmoved ones",
         true,
         {verdict(Result::first(), 0, refresh), scroll(), verdict(Result::noMatch(), 0, backOff),
          verdict(Result::unchanged(), 0), scroll(), verdict(Result::unchanged(), 0, hide()),
          scroll(), verdict(Result::unchanged(), 0, hide()), scroll(),
          verdict(Result::unchanged(), 0, finish(LongShotEnd::NotJoined))}},
        {"automatic: a joined frame starts the count of unmoved ones again",
         true,
         {verdict(Result::unchanged(), 100, hide()), verdict(Result::unchanged(), 100, hide()),
          verdict(Result::appended(40), 140, hide(Preview::Update)),
          verdict(Result::unchanged(), 140, hide()), verdict(Result::unchanged(), 140, hide())}},
        {"automatic: a mismatch after a step scrolls back once; the next verdict ends that",
         true,
         {scroll(), verdict(Result::noMatch(), 100, backOff),
          verdict(Result::noMatch(), 100, backOff), verdict(Result::unchanged(), 100),
          verdict(Result::unchanged(), 100, hide())}},
        {"automatic: two backward verdicts turn the direction around",
         true,
         {scroll(), verdict(Result::backward(), 100), scroll(),
          verdict(Result::backward(), 100, turned)}},
        {"automatic: a backward verdict while scrolling back only ends that",
         true,
         {scroll(), verdict(Result::noMatch(), 100, backOff), verdict(Result::backward(), 100),
          scroll(), verdict(Result::backward(), 100)}},
        {"automatic: before anything was joined and before any step, a mismatch scrolls back "
         "once and the second starts again from it",
         true,
         {verdict(Result::noMatch(), 0, backOff), verdict(Result::noMatch(), 0, restart)}},
        {"automatic: before anything was joined, a mismatch after a step scrolls back and the "
         "next starts again from it",
         true,
         {scroll(), verdict(Result::noMatch(), 0, backOff), scroll(),
          verdict(Result::noMatch(), 0, restart)}},
        // A page whose rows repeat (a table) gives mismatches from its first scroll on: what
        // the wheel moved is kept and the failure shown, never dropped for a new start.
        {"by hand: mismatches after the wheel turned, before anything was joined, keep the "
         "start and show the failure",
         false,
         {verdict(Result::first(), 0, refresh), wheelClick(), rest(), verdict(Result::noMatch(), 0),
          verdict(Result::noMatch(), 0), verdict(Result::noMatch(), 0, failed),
          verdict(Result::noMatch(), 0, failed)}},
        // A page that scrolls smoothly, or content that repeats, may be placed once the page
        // has shown the whole click.
        {"by hand: mismatches while the page may still follow the wheel show the failure only "
         "once it rested",
         false,
         {verdict(Result::first(), 0, refresh), wheelClick(), verdict(Result::noMatch(), 0),
          verdict(Result::noMatch(), 0), verdict(Result::noMatch(), 0),
          verdict(Result::noMatch(), 0), rest(), verdict(Result::noMatch(), 0, failed)}},
        {"by hand: a page found unmoved after the wheel's turn, then changing by itself, starts "
         "again",
         false,
         {verdict(Result::first(), 0, refresh), wheelClick(), rest(),
          verdict(Result::unchanged(), 0, hide()), verdict(Result::noMatch(), 0),
          verdict(Result::noMatch(), 0, restart)}},
        {"automatic: before anything was joined, mismatches after our clicks scroll back, never "
         "start again",
         true,
         {verdict(Result::first(), 0, refresh), scroll(), wheelClick(),
          verdict(Result::noMatch(), 0, backOff), verdict(Result::noMatch(), 0, backOff),
          verdict(Result::noMatch(), 0, backOff)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StepMachine machine(600, 1);
        machine.setAuto(c.automatic);
        // As the capture does: the wheel hears of each verdict first, of a new start after.
        WheelEvidence &wheel = machine.wheel();
        qint64 ms = 0;
        int index = 0;
        for (const Event &e : c.events) {
            ++index;
            switch (e.kind) {
            case Event::Kind::Scroll:
                EXPECT_EQ(machine.start(scrolling()).plan, Plan::ScrollThenCapture) << index;
                continue;
            case Event::Kind::Click:
                wheel.click(1, ms);
                continue;
            case Event::Kind::Rest:
                ms += 2 * WheelEvidence::kSettleMs;
                continue;
            case Event::Kind::Verdict:
                break;
            }
            ms += 120;
            wheel.verdict(e.verdict, Stitcher::Placement{e.verdict.rows, true}, ms);
            const Actions got = machine.verdict(e.verdict, e.bodyRows);
            if (got.restart)
                wheel.restarted(ms);
            EXPECT_EQ(got, e.expected) << "event " << index << ": " << describe(got);
        }
    }
}

TEST(StepMachine, WhetherAStepScrollsCapturesOrWaits)
{
    struct Case {
        const char *name;
        bool automatic;
        StepMachine::Moment now;
        Plan plan;
        int clicks;
        qint64 limitMs = 0; // the automatic time limit set, if any
    };
    const auto moment = [](bool first, bool onOwn, bool onFree, qint64 ms) {
        StepMachine::Moment m;
        m.hasFirst = first;
        m.pointerOnOwn = onOwn;
        m.pointerOnFree = onFree;
        m.autoElapsedMs = ms;
        return m;
    };
    const Case cases[] = {
        {"by hand: one frame", false, moment(true, false, true, 0), Plan::CaptureOnce, 0},
        {"by hand, pointer elsewhere: one frame", false, moment(true, false, false, 0),
         Plan::CaptureOnce, 0},
        {"by hand, pointer on our toolbar: no grab", false, moment(true, true, false, 0),
         Plan::Wait, 0},
        {"automatic, no first frame yet: a steady one", true, moment(false, false, false, 0),
         Plan::CaptureStable, 0},
        {"automatic, no first frame, pointer on our toolbar: no grab", true,
         moment(false, true, false, 0), Plan::Wait, 0},
        {"automatic: one click towards the end, then a frame", true,
         moment(true, false, true, 1000), Plan::ScrollThenCapture, 1},
        {"automatic, pointer outside the region: waits", true, moment(true, false, false, 1000),
         Plan::Wait, 0},
        {"automatic, pointer on our toolbar: waits", true, moment(true, true, false, 1000),
         Plan::Wait, 0},
        {"automatic, two minutes over: finishes", true,
         moment(true, false, false, StepMachine::kAutoLimitMs + 1), Plan::Finish, 0},
        {"automatic, just two minutes: scrolls on", true,
         moment(true, false, true, StepMachine::kAutoLimitMs), Plan::ScrollThenCapture, 1},
        {"automatic, over a shorter limit set: finishes", true, moment(true, false, true, 501),
         Plan::Finish, 0, 500},
        {"automatic, within a shorter limit set: scrolls on", true, moment(true, false, true, 500),
         Plan::ScrollThenCapture, 1, 500},
    };
    for (const Case &c : cases) {
        StepMachine machine(600, 1);
        machine.setAuto(c.automatic);
        if (c.limitMs)
            machine.setAutoLimitMs(c.limitMs);
        const StepMachine::Start s = machine.start(c.now);
        EXPECT_EQ(s.plan, c.plan) << c.name;
        EXPECT_EQ(s.clicks, c.clicks) << c.name;
        EXPECT_EQ(machine.lastStep(), nominalStep(c.clicks)) << c.name;
    }
}

TEST(StepMachine, AutomaticStepsLearnTheirSizeAndDirectionFromThePage)
{
    StepMachine machine(600, 2);
    machine.setAuto(true);
    EXPECT_EQ(machine.start(scrolling()).clicks, 1);
    EXPECT_EQ(machine.lastStep(), 40);
    // 60 rows for a step of 40 on 600 points at scale 2: 40 % of the region is 320.
    machine.verdict(Result::appended(60), 60);
    EXPECT_EQ(machine.autoStep(), 320);
    EXPECT_EQ(machine.start(scrolling()).clicks, 8);

    // An overshoot halves the step and scrolls back half of it; no step while it does.
    const Actions back = machine.verdict(Result::noMatch(), 60);
    EXPECT_EQ(back.clicks, -4);
    EXPECT_EQ(machine.autoStep(), 160);
    EXPECT_TRUE(machine.recovering());
    const StepMachine::Start recovering = machine.start(scrolling());
    EXPECT_EQ(recovering.plan, Plan::ScrollThenCapture);
    EXPECT_EQ(recovering.clicks, 0);
    // Rows joined after the back-off teach nothing: no step of ours brought them.
    machine.verdict(Result::appended(30), 90);
    EXPECT_FALSE(machine.recovering());
    EXPECT_EQ(machine.autoStep(), 160);
    EXPECT_EQ(machine.start(scrolling()).clicks, 4);

    // Two backward verdicts: the clicks go the other way from then on.
    machine.verdict(Result::backward(), 90);
    machine.start(scrolling());
    EXPECT_EQ(machine.verdict(Result::backward(), 90).note, Note::TurnedAround);
    EXPECT_EQ(machine.scrollSign(), -1);
    EXPECT_EQ(machine.start(scrolling()).clicks, -4);

    // By hand, nothing is learnt.
    machine.setAuto(false);
    machine.verdict(Result::appended(10), 100);
    EXPECT_EQ(machine.autoStep(), 160);
}

TEST(StepMachine, AHorizontalRegionCalibratesByItsWidth)
{
    StepMachine machine(600, 1);
    machine.setLength(200);
    machine.setAuto(true);
    machine.start(scrolling());
    // 20 columns for a step of 40 on 200 points: 40 % of it is 160.
    machine.verdict(Result::appended(20), 20);
    EXPECT_EQ(machine.autoStep(), 160);
}

TEST(StepMachine, AutomaticScrollingNeverBouncesForLongAndTakesAStillPageForItsEnd)
{
    // One frame of an automatic run: whether a step of ours scrolled before it, the verdict
    // on it with the rows then joined, how it differed from the frame it was compared with
    // (where measured) and what that leads to.
    struct Frame {
        bool scrolled;
        Result verdict;
        int bodyRows;
        Actions expected;
        std::optional<FrameChange> change = std::nullopt;
    };
    // Only a spinner's few tiles changed, or (not `spinner`) whole rows of tiles, as when
    // content scrolled.
    const auto changed = [](bool spinner) {
        FrameChange c;
        c.tiles = 640;
        c.columns = 20;
        c.steadyDetail = 300;
        c.changed = spinner ? 4 : 120;
        c.widestRow = spinner ? 2 : 20;
        return c;
    };
    // Half the first step of 20, at least 4: one click back.
    const Actions backOff = with([](Actions &a) {
        a.clicks = -1;
        a.note = Note::Overshot;
    });
    // Automatic scrolling switches itself off and the box says why; `back` clicks return to
    // the view last placed.
    const auto gaveUp = [](int back) {
        return with([back](Actions &a) {
            a.fail = Fail::ShowAutoStopped;
            a.stopAuto = true;
            a.clicks = back;
            a.note = Note::GaveUp;
        });
    };
    const Actions stillButMoving = with([](Actions &a) {
        a.fail = Fail::Hide;
        a.note = Note::StillButMoving;
    });
    const Actions atTheEnd = with([](Actions &a) {
        a.fail = Fail::Hide;
        a.note = Note::StillButMoving;
        a.finish = LongShotEnd::PageEnd;
    });
    const Actions joined = hide(Preview::Update);
    const Actions turned = with([](Actions &a) { a.note = Note::TurnedAround; });
    struct Case {
        const char *name;
        std::vector<Frame> frames;
        bool automaticAfter;
    };
    const Case cases[] = {
        {"content that repeats: one click cannot be placed twice, so automatic scrolling stops "
         "and goes back to where the page was placed; the box stays until rows are joined",
         {{true, Result::noMatch(), 100, backOff},
          {false, Result::unchanged(), 100, {}},
          {true, Result::noMatch(), 100, gaveUp(-1)},
          {false, Result::unchanged(), 100, {}},
          {false, Result::noMatch(), 100, {}},
          {false, Result::noMatch(), 100, {}},
          {false, Result::appended(30), 130, joined},
          {false, Result::unchanged(), 130, hide()}},
         false},
        {"the same before anything was joined",
         {{true, Result::noMatch(), 0, backOff},
          {false, Result::unchanged(), 0, {}},
          {true, Result::noMatch(), 0, gaveUp(-1)}},
         false},
        {"rows joined in between start the tries again",
         {{true, Result::noMatch(), 100, backOff},
          {false, Result::unchanged(), 100, {}},
          {true, Result::appended(40), 140, joined},
          // (The step learnt from those rows is 6 clicks: back half of it.)
          {true, Result::noMatch(), 140, with([](Actions &a) {
               a.clicks = -3;
               a.note = Note::Overshot;
           })}},
         true},
        {"stepping back finds the page nowhere: no walk back through the page",
         {{true, Result::noMatch(), 100, backOff},
          {false, Result::noMatch(), 100, backOff},
          {false, Result::noMatch(), 100, backOff},
          {false, Result::noMatch(), 100, gaveUp(0)}},
         false},
        {"backwards again after turning around, with nothing joined: neither way follows",
         {{true, Result::backward(), 100, {}},
          {true, Result::backward(), 100, turned},
          {true, Result::backward(), 100, {}},
          {true, Result::backward(), 100, gaveUp(0)}},
         false},
        {"a frame where only a spinner changed is the page standing still; the third is its end",
         {{true, Result::noMatch(), 100, stillButMoving, changed(true)},
          {true, Result::unchanged(), 100, hide()},
          {true, Result::noMatch(), 100, atTheEnd, changed(true)}},
         true},
        {"a frame where whole rows changed is a mismatch",
         {{true, Result::noMatch(), 100, backOff, changed(false)}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StepMachine machine(600, 1);
        machine.setAuto(true);
        int index = 0;
        for (const Frame &f : c.frames) {
            ++index;
            if (f.scrolled && machine.isAuto()) {
                EXPECT_EQ(machine.start(scrolling()).plan, Plan::ScrollThenCapture) << index;
            }
            const Actions got = machine.verdict(f.verdict, f.bodyRows, f.change);
            EXPECT_EQ(got, f.expected)
                << "frame " << index << ": " << describe(got) << " stop " << got.stopAuto;
        }
        EXPECT_EQ(machine.isAuto(), c.automaticAfter);
    }

    // By hand, a small change is for the stitcher to judge: the third mismatch shows the
    // failure as ever.
    StepMachine byHand(600, 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(byHand.verdict(Result::noMatch(), 100, changed(true)).fail,
                  i < 3 ? Fail::Keep : Fail::ShowStitchFailed);
    }
}

TEST(StepMachine, TheImageEndsShortOfThePageWhileStitchingStandsStopped)
{
    // After each verdict: does the image end where stitching stopped, short of the page?
    struct Step {
        Result verdict;
        bool stopped;
    };
    struct Case {
        const char *name;
        bool automatic;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"by hand: the newest frame could not be joined, until a frame is joined or the page "
         "stands where the last joined one was",
         false,
         {{Result::first(), false},
          {Result::appended(40), false},
          {Result::noMatch(), true},
          {Result::sizeChanged(), true},
          {Result::backward(), true},
          {Result::unchanged(), false},
          {Result::noMatch(), true},
          {Result::appended(40), false}}},
        {"by hand: going back from where the last frame was joined loses nothing",
         false,
         {{Result::first(), false}, {Result::appended(40), false}, {Result::backward(), false}}},
        {"automatic scrolling that gave up: until rows are joined again",
         true,
         {{Result::first(), false},
          {Result::noMatch(), true},
          {Result::unchanged(), false},
          {Result::noMatch(), true}, // one click twice: it gives up and goes back
          {Result::unchanged(), true},
          {Result::unchanged(), true},
          {Result::appended(30), false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StepMachine machine(600, 1);
        machine.setAuto(c.automatic);
        int bodyRows = 0;
        int index = 0;
        for (const Step &s : c.steps) {
            ++index;
            if (c.automatic && machine.isAuto())
                machine.start(scrolling());
            bodyRows += s.verdict.rows;
            machine.verdict(s.verdict, bodyRows);
            EXPECT_EQ(machine.stitchingStopped(), s.stopped) << "step " << index;
        }
    }
}

// What the wheel says about a frame's scroll: clicks counted between grabs, the pixels per
// click learnt only between frames at rest with every frame between placed beyond doubt, a
// range that allows for pages that scroll smoothly.
#include "longshot/WheelEvidence.h"

#include <gtest/gtest.h>

#include <cmath>

using vistrel::Stitcher;
using vistrel::longshot::WheelEvidence;

namespace {

constexpr qint64 kSettle = WheelEvidence::kSettleMs;

Stitcher::Expected range(int least, int most)
{
    return {std::max(0, int(std::floor(least * 114 * 0.85)) - 4),
            int(std::ceil(most * 114 * 1.15)) + 4};
}

// Clicks that all came after the reference's grab and had shown in full by the new one: a
// few pixels either side of what they scroll.
Stitcher::Expected atRest(int clicks, double perClick = 114, double apart = 114 * 0.03)
{
    return {int(std::floor(clicks * (perClick - apart))) - 4,
            int(std::ceil(clicks * (perClick + apart))) + 4};
}

// A wheel that has learnt 114 pixels a click, its reference grabbed at rest at 700 ms.
WheelEvidence learnt114()
{
    WheelEvidence wheel;
    wheel.restarted(0);
    wheel.click(1, 100);
    wheel.placed(200, 114, true);
    wheel.unchanged(100 + kSettle);
    return wheel;
}

} // namespace

TEST(WheelEvidence, ThePixelsPerClickAreLearntBetweenFramesAtRest)
{
    // From a first frame at rest (0 ms): two clicks, the page follows in two frames, and a
    // frame at rest later (at 2000 ms) ends the lesson.
    enum class Then { Sure, NotSure, Lost, Restarted, ClickBack };
    struct Case {
        const char *name;
        Then then;     // what happened to the second frame
        qint64 restAt; // when the last frame was grabbed
        bool before;   // a click shortly before the first frame
        std::optional<double> learnt;
    };
    const Case cases[] = {
        {"both frames placed beyond doubt", Then::Sure, 2000, false, 69.0},
        {"one placed among several scrolls", Then::NotSure, 2000, false, std::nullopt},
        {"one not placed", Then::Lost, 2000, false, std::nullopt},
        {"the page changed by itself", Then::Restarted, 2000, false, std::nullopt},
        {"a click back", Then::ClickBack, 2000, false, std::nullopt},
        {"the last frame while the page may still move", Then::Sure, 500 + kSettle - 1, false,
         std::nullopt},
        {"the first frame while the page may still move", Then::Sure, 2000, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WheelEvidence wheel;
        if (c.before)
            wheel.click(1, -10);
        wheel.restarted(0);
        wheel.click(1, 100);
        wheel.placed(200, 69, true);
        wheel.click(1, 500);
        switch (c.then) {
        case Then::Sure:
            wheel.placed(600, 69, true);
            break;
        case Then::NotSure:
            wheel.placed(600, 69, false);
            break;
        case Then::Lost:
            wheel.lost();
            break;
        case Then::Restarted:
            wheel.restarted(600);
            break;
        case Then::ClickBack:
            wheel.click(-1, 550);
            wheel.click(1, 560);
            wheel.placed(600, 69, true);
            break;
        }
        wheel.unchanged(c.restAt);
        EXPECT_EQ(wheel.pixelsPerClick(), c.learnt);
    }
}

TEST(WheelEvidence, TheRangeCountsTheClicksThatMayAndThatMustHaveShown)
{
    // 114 pixels per click learnt before; the reference was grabbed at `ref`.
    const qint64 ref = 5000;
    struct Case {
        const char *name;
        std::vector<std::pair<int, qint64>> clicks; // sign and time
        std::optional<Stitcher::Expected> expected; // for a grab at ref + 1000
    };
    const Case cases[] = {
        {"no click: keys or the scroll bar may have scrolled", {}, std::nullopt},
        {"a burst just before the grab may not have shown yet",
         {{1, ref + 900}, {1, ref + 910}, {1, ref + 920}, {1, ref + 930}, {1, ref + 940}},
         range(0, 5)},
        {"a burst long before the grab has shown in full",
         {{1, ref + 100}, {1, ref + 110}, {1, ref + 120}, {1, ref + 130}, {1, ref + 140}},
         atRest(5)},
        {"one click with the wheel at rest around both grabs", {{1, ref + 300}}, atRest(1)},
        {"two settled and one on its way",
         {{1, ref + 100}, {1, ref + 110}, {1, ref + 950}},
         range(2, 3)},
        {"a click back: the page may have moved any distance",
         {{1, ref + 100}, {-1, ref + 200}},
         Stitcher::Expected{0, Stitcher::Expected::kFar}},
        {"a click just before the reference may have moved it already",
         {{1, ref - 100}, {1, ref + 100}},
         range(1, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WheelEvidence wheel = learnt114();
        ASSERT_EQ(wheel.pixelsPerClick(), 114.0);
        // Clicks before the reference's grab are seen before it is placed.
        for (const auto &[sign, at] : c.clicks) {
            if (at < ref)
                wheel.click(sign, at);
        }
        wheel.restarted(ref);
        for (const auto &[sign, at] : c.clicks) {
            if (at >= ref)
                wheel.click(sign, at);
        }
        EXPECT_EQ(wheel.expected(ref + 1000), c.expected);
    }
}

TEST(WheelEvidence, BeforeAClickWasLearntTheWheelSaysOnlyThatThePageMayHaveGoneFar)
{
    WheelEvidence wheel;
    wheel.restarted(0);
    EXPECT_EQ(wheel.expected(2000), std::nullopt);
    for (int i = 0; i < 5; ++i)
        wheel.click(1, 10 + i);
    EXPECT_EQ(wheel.expected(2000), (Stitcher::Expected{0, Stitcher::Expected::kFar}));
    // A frame placed among several scrolls teaches nothing either.
    wheel.placed(2000, 570, false);
    wheel.unchanged(5000);
    EXPECT_EQ(wheel.pixelsPerClick(), std::nullopt);
}

TEST(WheelEvidence, EachVerdictMovesTheReferenceOrNot)
{
    // 114 pixels per click learnt; then a click at 1000 and a frame grabbed at 1100 with
    // the verdict of the case; then the range for a frame grabbed at 3000.
    using Result = Stitcher::Result;
    struct Case {
        const char *name;
        Result result;
        std::optional<Stitcher::Expected> after;
    };
    const Case cases[] = {
        // The new reference came after the click: nothing more to show.
        {"appended", Result::appended(114), std::nullopt},
        {"unchanged", Result::unchanged(), std::nullopt},
        {"first", Result::first(), std::nullopt},
        // The old reference stays: the click is still to be shown.
        {"noMatch", Result::noMatch(), atRest(1)},
        {"backward", Result::backward(), atRest(1)},
        {"sizeChanged", Result::sizeChanged(), atRest(1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WheelEvidence wheel = learnt114();
        ASSERT_EQ(wheel.pixelsPerClick(), 114.0);
        wheel.click(1, 1000);
        wheel.verdict(c.result, Stitcher::Placement{114, true}, 1100 + kSettle);
        EXPECT_EQ(wheel.expected(3000), c.after);
    }
}

TEST(WheelEvidence, ClicksAtRestAllowAsMuchAsTheLessonsDifferAndNeverMore)
{
    // Lessons of one click each, at rest; then one click at rest again.
    struct Case {
        const char *name;
        std::vector<int> lessons; // pixels of each lesson
        Stitcher::Expected expected;
    };
    const Case cases[] = {
        {"one lesson: a small share either side", {114}, atRest(1)},
        {"lessons alike", {114, 114, 115}, atRest(1)},
        // The middle lesson is 114; the farthest lies 7 away.
        {"lessons 7 pixels apart", {114, 107, 118}, atRest(1, 114, 7)},
        // Never wider than for a click that may not have shown in full.
        {"lessons far apart", {114, 60, 170}, atRest(1, 114, 114 * 0.15)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WheelEvidence wheel;
        wheel.restarted(0);
        qint64 ms = 0;
        for (const int rows : c.lessons) {
            wheel.click(1, ms + 100);
            wheel.placed(ms + 200, rows, true);
            ms += 2 * kSettle;
            wheel.unchanged(ms);
        }
        wheel.click(1, ms + 100);
        EXPECT_EQ(wheel.expected(ms + 100 + kSettle), c.expected);
    }
}

TEST(WheelEvidence, AClickNotShownYetByAFrameAlikeToTheReferenceCameAfterIt)
{
    // 114 pixels per click learnt; a click at 1000 and, 50 ms later, a frame whose verdict is
    // unchanged: alike to the reference row for row, or a picture that changed by itself.
    // Then the range for a frame grabbed once the click has shown in full.
    Stitcher::Result changed = Stitcher::Result::unchanged();
    changed.pictureChanged = true;
    struct Case {
        const char *name;
        Stitcher::Result result;
        Stitcher::Expected expected;
    };
    const Case cases[] = {
        {"alike to the reference: the click has not shown at all", Stitcher::Result::unchanged(),
         atRest(1)},
        // The new picture may already show some of the click.
        {"a picture that changed", changed, range(0, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WheelEvidence wheel = learnt114();
        ASSERT_EQ(wheel.pixelsPerClick(), 114.0);
        wheel.click(1, 1000);
        wheel.verdict(c.result, {}, 1050);
        EXPECT_EQ(wheel.expected(1050 + kSettle), c.expected);
    }
}

TEST(WheelEvidence, AutomaticStepsTeachThePixelsPerClickWhereThePageStoodStill)
{
    // A step of ours: a click at 1000, grabs at 1320 and 1470, 114 rows placed. The last
    // grab settles the page when it is alike to the one before it, from that one's grab on.
    struct Case {
        const char *name;
        std::optional<qint64> stillSince;
        std::optional<double> learnt;
    };
    const Case cases[] = {
        {"alike to the grab before it", 1320, 114.0},
        {"not alike to any", std::nullopt, std::nullopt},
        // A page that had not begun to move may look alike too.
        {"alike only from a grab just after the click", 1050, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WheelEvidence wheel;
        wheel.restarted(0);
        wheel.click(1, 1000);
        for (const qint64 grab : {1320, 1470}) {
            wheel.grabStarting(grab);
            wheel.grabDone();
        }
        if (c.stillSince)
            wheel.stillSince(*c.stillSince);
        wheel.verdict(Stitcher::Result::appended(114), {114, true}, wheel.grabMs());
        EXPECT_EQ(wheel.pixelsPerClick(), c.learnt);
    }
}

// Pages whose lines repeat (a table, a listing, a log): a frame that several scrolls explain
// about equally is placed only where the wheel singles one out, never at a guess; and the
// longest image allowed is cut at its limit.
#include "longshot/Stitcher.h"
#include "longshot/WheelEvidence.h"

#include "PageFixture.h"
#include "programs/ListingPage.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace vistrel;
using vistrel::test::samePixels;
using vistrel::test::stack;

namespace {

constexpr int kWidth = 320;
// The listing's words repeat every 16 lines of 19 rows: every 304 rows.
constexpr int kHeader = 24, kFooter = 16; // fixed bars of the window

struct Scene {
    QImage page, header, footer;
    int content; // rows of the page the window shows
    explicit Scene(bool numbered, int content = 500)
        : page(vistrel::test::listingPage(kWidth, 160 * vistrel::test::kListingLine, numbered)),
          header(vistrel::test::makePage(kWidth, kHeader, 5)),
          footer(vistrel::test::makePage(kWidth, kFooter, 6)), content(content)
    {
        header.invertPixels();
    }
    QImage frameAt(int offset) const
    {
        return stack({header, page.copy(0, offset, kWidth, content), footer});
    }
    QImage expectedUpTo(int offset) const
    {
        return stack({header, page.copy(0, 0, kWidth, offset + content), footer});
    }
};

// What the wheel says for `clicks` clicks of 114 rows, all shown by now.
Stitcher::Expected clicksOf(int least, int most)
{
    return {least * 114 * 85 / 100 - 4, most * 114 * 115 / 100 + 4};
}

} // namespace

TEST(StitcherRepeat, AFrameThatSeveralScrollsExplainIsPlacedOnlyWhereTheWheelSaysWhich)
{
    struct Case {
        const char *name;
        bool numbered;
        int content; // rows of the page the window shows
        int scroll;  // what the page really scrolled
        std::optional<Stitcher::Expected> wheel;
        std::optional<int> placed; // the scroll the frame is placed at; none: noMatch
    };
    const Case cases[] = {
        // Five clicks moved the page by more than the window shows: the numbers tell that the
        // lines a period up are others, and nothing overlaps.
        {"numbered, beyond the frame, no wheel", true, 500, 570, std::nullopt, std::nullopt},
        {"numbered, beyond the frame, wheel of 5 clicks", true, 500, 570, clicksOf(5, 5),
         std::nullopt},
        {"numbered, beyond the frame, wheel of 4 to 5 clicks", true, 500, 570, clicksOf(4, 5),
         std::nullopt},
        // Whole repetitions further on the lines look as if the page had not moved.
        {"numbered, three repetitions on", true, 500, 3 * 304, std::nullopt, std::nullopt},
        {"numbered, three repetitions on, wheel of 8 clicks", true, 500, 3 * 304, clicksOf(8, 8),
         std::nullopt},
        // The same wheel while the page has only shown part of it: the lines agree, numbers
        // and all, at the one true scroll.
        {"numbered, within the frame, no wheel", true, 500, 266, std::nullopt, 266},
        {"numbered, within the frame, wheel of 0 to 5 clicks", true, 500, 266, clicksOf(0, 5), 266},
        {"numbered, slow", true, 500, 40, clicksOf(0, 1), 40},
        // Lines alike to the pixel: every scroll a period apart fits row for row.
        {"alike, no wheel", false, 500, 100, std::nullopt, std::nullopt},
        {"alike, the wheel says one click", false, 500, 100, clicksOf(1, 1), 100},
        {"alike, the wheel says up to four clicks", false, 500, 100, clicksOf(0, 4), std::nullopt},
        {"alike, the wheel points at the farther one", false, 500, 404,
         Stitcher::Expected{380, 430}, 404},
        {"alike, beyond the frame", false, 500, 570, clicksOf(5, 5), std::nullopt},
        // A window shorter than the repetition plus a few lines: it shows in few rows.
        {"alike, beyond a shorter frame, no wheel", false, 330, 345, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene(c.numbered, c.content);
        Stitcher stitcher;
        ASSERT_EQ(stitcher.add(scene.frameAt(0)), Stitcher::Result::first());
        const Stitcher::Result r = stitcher.add(scene.frameAt(c.scroll), c.wheel);
        if (!c.placed) {
            EXPECT_EQ(r, Stitcher::Result::noMatch()) << stitcher.lastDebug().toStdString();
            EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.frameAt(0)));
            continue;
        }
        EXPECT_EQ(r, Stitcher::Result::appended(*c.placed)) << stitcher.lastDebug().toStdString();
        EXPECT_EQ(stitcher.lastPlacement().shift, *c.placed);
        EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.expectedUpTo(c.scroll)));
    }
}

TEST(StitcherRepeat, LinesAlikeButForTheirNumbersArePlacedOnlyBeyondDoubt)
{
    // Lines a repetition apart are alike but for their numbers, in a column as wide as a
    // table's (3/16) or a code listing's (1/16). Bursts from the first frame on: the wheel
    // turned five times, and how far a click goes is not learnt yet, so the page may have
    // gone past every overlap; or it is learnt (69 rows) and says where.
    enum class Wheel { AtRest, Turned, Learnt };
    struct Case {
        const char *name;
        int numberSixteenths;
        int content;
        int scroll;
        Wheel wheel;
        std::optional<int> placed;
    };
    const Case cases[] = {
        // Past a window shorter than the repetition: the lines 304 rows up look alike but for
        // the numbers, and nothing in the frame shows that the content repeats.
        {"wide numbers, past a short window", 3, 300, 345, Wheel::Turned, std::nullopt},
        {"narrow numbers, past a short window", 1, 300, 345, Wheel::Turned, std::nullopt},
        {"narrow numbers, past a short window, the wheel says how far", 1, 300, 345, Wheel::Learnt,
         std::nullopt},
        // Two repetitions on, every row differs in its number segment only: it looks as if
        // the page had not moved.
        {"narrow numbers, two repetitions on", 1, 500, 608, Wheel::Turned, std::nullopt},
        {"narrow numbers, two repetitions on, the wheel at rest", 1, 500, 608, Wheel::AtRest,
         std::nullopt},
        // Where the frames overlap, the numbers place it.
        {"wide numbers, within a short window", 3, 300, 207, Wheel::Turned, 207},
        {"narrow numbers, within the window", 1, 500, 266, Wheel::Turned, 266},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage page = vistrel::test::listingPage(kWidth, 160 * vistrel::test::kListingLine,
                                                       true, c.numberSixteenths);
        const auto frameAt = [&](int offset) { return page.copy(0, offset, kWidth, c.content); };
        Stitcher stitcher;
        ASSERT_EQ(stitcher.add(frameAt(0)), Stitcher::Result::first());
        std::optional<Stitcher::Expected> said;
        if (c.wheel == Wheel::Learnt) {
            said = Stitcher::Expected{5 * 69 * 85 / 100 - 4, 5 * 69 * 115 / 100 + 4};
        } else {
            longshot::WheelEvidence wheel;
            wheel.restarted(0);
            for (int i = 0; c.wheel == Wheel::Turned && i < 5; ++i)
                wheel.click(1, 10 + i);
            said = wheel.expected(2000);
        }
        const Stitcher::Result r = stitcher.add(frameAt(c.scroll), said);
        if (!c.placed) {
            EXPECT_EQ(r, Stitcher::Result::noMatch()) << stitcher.lastDebug().toStdString();
            EXPECT_TRUE(samePixels(stitcher.makeImage(), frameAt(0)));
            continue;
        }
        EXPECT_EQ(r, Stitcher::Result::appended(*c.placed)) << stitcher.lastDebug().toStdString();
        EXPECT_TRUE(
            samePixels(stitcher.makeImage(), page.copy(0, 0, kWidth, c.scroll + c.content)));
    }
}

TEST(StitcherRepeat, ALooseMatchStandsOnlyWhereTheWheelCannotHaveCarriedThePagePastIt)
{
    // A page that never repeats, scrolled by 60 rows, with a video playing over the right
    // quarter of the new frame: only the tolerant search places it, at three quarters.
    const vistrel::test::ScrollingScene scene(vistrel::test::Window{320, 240, 24, 16}, 900, 21);
    QImage moved = scene.frameAt(60);
    std::mt19937 rng(5);
    for (int y = 24; y < 224; ++y)
        for (int x = 240; x < 320; ++x)
            moved.setPixel(x, y, 0xff000000u | (rng() & 0xffffffu));
    struct Case {
        const char *name;
        std::optional<Stitcher::Expected> wheel;
        bool placed;
    };
    const Case cases[] = {
        {"no wheel (keys, the scroll bar)", std::nullopt, true},
        {"the wheel agrees", Stitcher::Expected{40, 100}, true},
        {"the wheel says further", Stitcher::Expected{100, 160}, false},
        // The rows the search could compare end at 167: a burst may have gone past them.
        {"the wheel may have gone past every overlap", Stitcher::Expected{0, 400}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stitcher stitcher;
        stitcher.add(scene.frameAt(0));
        const Stitcher::Result r = stitcher.add(moved, c.wheel);
        EXPECT_EQ(r, c.placed ? Stitcher::Result::appended(60) : Stitcher::Result::noMatch())
            << stitcher.lastDebug().toStdString();
        EXPECT_EQ(stitcher.lastDebug().contains(QStringLiteral("分段比对")), c.placed)
            << stitcher.lastDebug().toStdString();
    }
}

TEST(StitcherRepeat, BurstsOfTheWheelNeverLeaveAGap)
{
    // A whole capture of the numbered listing, the wheel turned in bursts: each frame is
    // either placed where it belongs or not at all, so the image is always a true top of
    // the page. What it covers depends on which frames overlapped.
    const Scene scene(true);
    const int offsets[] = {0, 114, 228, 798, 912, 1026, 1140, 1254, 1368, 1482, 1596, 2166, 2280};
    Stitcher stitcher;
    int reached = 0;
    for (int offset : offsets) {
        const Stitcher::Result r = stitcher.add(scene.frameAt(offset));
        if (r.kind == Stitcher::Result::Kind::Appended)
            reached = offset;
    }
    EXPECT_EQ(reached, 228); // the jump of 570 rows ends the stitching
    EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.expectedUpTo(reached)));
}

TEST(StitcherRepeat, TheLongestImageIsCutAtItsLimit)
{
    const Scene scene(true);
    struct Case {
        int limit;
        std::vector<int> offsets;
        int height;
    };
    const Case cases[] = {
        {0, {0, 100, 200}, 740},        // no limit
        {700, {0, 100, 200}, 700},      // the last frame gives only what fits
        {640, {0, 100, 200, 300}, 640}, // exactly at the limit after the second
        {560, {0, 100}, 560},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        Stitcher stitcher;
        stitcher.setMaxHeight(c.limit);
        for (int offset : c.offsets)
            stitcher.add(scene.frameAt(offset));
        EXPECT_EQ(stitcher.totalHeight(), c.height);
        const QImage expected =
            stack({scene.header, scene.page.copy(0, 0, kWidth, c.height - kHeader - kFooter),
                   scene.footer});
        EXPECT_TRUE(samePixels(stitcher.makeImage(), expected));
    }
}

// Automatic scrolling over pages it cannot follow all the way (content that repeats, long
// blank stretches) and over a page whose end keeps moving a little (a spinner, a blinking
// caret): the step machine and the real stitcher run against a simulated page that wheel
// clicks scroll, step after step, as the capture's timer drives them.
#include "longshot/StepMachine.h"

#include "PageFixture.h"
#include "longshot/Stitcher.h"
#include "programs/AnimatedPage.h"
#include "programs/ListingPage.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>

using namespace vistrel;
using namespace vistrel::longshot;

namespace {

constexpr int kWidth = 320;

// A table whose blocks of 8 rows of cells repeat every 192 pixels.
QImage repeatingTable(int height)
{
    QImage page(kWidth, height, QImage::Format_RGB32);
    page.fill(0xffffffff);
    constexpr int kRow = 24;
    for (int y = 0; y < height; ++y) {
        const int row = (y / kRow) % 8;
        const int inRow = y % kRow;
        auto *line = reinterpret_cast<quint32 *>(page.scanLine(y));
        if (inRow == 0) {
            std::fill(line, line + kWidth, 0xff909090u);
            continue;
        }
        std::mt19937 cells(unsigned(row * 131 + inRow));
        for (int x = 8; x + 3 <= kWidth; x += 3) {
            if (inRow > 4 && inRow < 18 && cells() % 3 == 0)
                line[x] = line[x + 1] = line[x + 2] = 0xff203050u;
        }
    }
    return page;
}

// Blocks of text with 700 rows of black between them.
QImage darkGaps()
{
    constexpr int kBlock = 300, kGap = 700;
    QImage page(kWidth, 3 * kBlock + 2 * kGap, QImage::Format_RGB32);
    page.fill(0xff000000);
    QPainter p(&page);
    for (int i = 0; i < 3; ++i)
        p.drawImage(0, i * (kBlock + kGap), test::makePage(kWidth, kBlock, 40 + unsigned(i)));
    return page;
}

void drawAnimation(QImage &page, int pageHeight, int phase)
{
    QPainter p(&page);
    test::paintSpinner(p, test::spinnerRect(pageHeight), phase);
    test::paintCaret(p, test::caretRect(pageHeight), phase % 2 != 0);
}

// A window that shows `viewport` rows of a page; a wheel click scrolls it `perClick` rows, no
// further than its end. Each look at it is one frame later for whatever animates.
struct SimulatedPage {
    QImage page;
    int viewport = 500;
    int perClick = 114;
    bool animated = false;
    int offset = 0;
    int phase = 0;

    void wheel(int clicks)
    {
        offset = std::clamp(offset + clicks * perClick, 0, page.height() - viewport);
    }
    QImage frame()
    {
        if (!animated)
            return page.copy(0, offset, kWidth, viewport);
        QImage now = page.copy();
        drawAnimation(now, page.height(), phase++);
        return now.copy(0, offset, kWidth, viewport);
    }
};

struct AutoRun {
    enum class End { StoppedItself, Finished, StillRunning } end = End::StillRunning;
    std::optional<LongShotEnd> finished;
    int steps = 0;
    int clicksBackSinceRows = 0; // wheel clicks back since rows were last joined
    QImage image;
};

// Automatic scrolling switched on over the page, one step a second (a click, the page
// settling, a steady frame), for at most `steps` steps: as the capture runs it, with the
// wheel saying nothing the stitcher could use.
AutoRun runAutomatic(SimulatedPage &page, int steps)
{
    StepMachine machine(page.viewport, 1);
    machine.setAuto(true);
    auto stitcher = std::make_unique<Stitcher>();
    AutoRun run;
    stitcher->add(page.frame());
    for (run.steps = 1; run.steps <= steps; ++run.steps) {
        StepMachine::Moment now;
        now.hasFirst = true;
        now.pointerOnFree = true;
        now.autoElapsedMs = run.steps * 1000;
        const StepMachine::Start start = machine.start(now);
        if (start.plan == StepMachine::Plan::Finish) {
            run.end = AutoRun::End::Finished;
            run.finished = LongShotEnd::TimeLimit;
            break;
        }
        page.wheel(start.clicks);
        const QImage frame = page.frame();
        const Stitcher::Result r = stitcher->add(frame);
        std::optional<FrameChange> change;
        if (r.kind == Stitcher::Result::Kind::NoMatch && stitcher->last())
            change = frameChange(stitcher->last()->pixels, frame);
        const StepMachine::Actions a = machine.verdict(r, stitcher->bodyRows(), change);
        if (a.restart) {
            stitcher = std::make_unique<Stitcher>();
            stitcher->add(frame);
        }
        if (r.kind == Stitcher::Result::Kind::Appended)
            run.clicksBackSinceRows = 0;
        if (a.clicks < 0)
            run.clicksBackSinceRows -= a.clicks;
        page.wheel(a.clicks);
        if (a.finish) {
            run.end = AutoRun::End::Finished;
            run.finished = a.finish;
            break;
        }
        if (a.stopAuto) {
            EXPECT_FALSE(machine.isAuto());
            EXPECT_EQ(a.fail, StepMachine::Fail::ShowAutoStopped);
            run.end = AutoRun::End::StoppedItself;
            break;
        }
    }
    run.image = stitcher->makeImage();
    return run;
}

// The stitched image is the top of the page, row for row, apart from the rows that animate.
::testing::AssertionResult topOfThePage(const QImage &image, const QImage &page,
                                        std::function<bool(int)> animatedRow)
{
    if (image.isNull() || image.height() > page.height())
        return ::testing::AssertionFailure() << "no image, or taller than the page";
    for (int y = 0; y < image.height(); ++y) {
        if (animatedRow && animatedRow(y))
            continue;
        const auto *a = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        const auto *b = reinterpret_cast<const quint32 *>(page.constScanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            if ((a[x] & 0xffffff) != (b[x] & 0xffffff))
                return ::testing::AssertionFailure() << "row " << y << " differs at " << x;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(AutomaticScrolling, StopsByItselfWhereItCannotGoOnAndRecognisesAnEndThatKeepsMoving)
{
    // Two minutes of one-second steps: the limit a run that never decides runs into.
    constexpr int kTwoMinutes = 120;
    struct Case {
        const char *name;
        QImage page;
        bool animated;
        AutoRun::End end;
        int atMostSteps;
        bool wholePage;
    };
    const int animatedHeight = 1500;
    const Case cases[] = {
        {"a table whose 8-row blocks repeat every 192 rows", repeatingTable(3000), false,
         AutoRun::End::StoppedItself, 12, false},
        {"a listing of one block pasted again and again", test::listingPage(kWidth, 3000, false),
         false, AutoRun::End::StoppedItself, 12, false},
        {"a dark page with 700 rows of black between its blocks", darkGaps(), false,
         AutoRun::End::StoppedItself, 20, false},
        {"a page whose end shows a spinner and a blinking caret",
         test::makePage(kWidth, animatedHeight, 7), true, AutoRun::End::Finished, 30, true},
        {"an ordinary page runs to its end as before", test::makePage(kWidth, 2500, 9), false,
         AutoRun::End::Finished, 30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPage page{c.page};
        page.animated = c.animated;
        const AutoRun run = runAutomatic(page, kTwoMinutes + 10);
        EXPECT_EQ(int(run.end), int(c.end)) << "after " << run.steps << " steps";
        EXPECT_LE(run.steps, c.atMostSteps);
        if (c.end == AutoRun::End::Finished) {
            EXPECT_EQ(run.finished, LongShotEnd::PageEnd);
        }
        // Never a walk back through the page looking for where it was.
        EXPECT_LE(run.clicksBackSinceRows, 3);
        // What was joined stays, exact.
        const auto animatedRow = [&](int y) {
            const int h = c.page.height();
            return c.animated && (test::spinnerRect(h).contains(test::spinnerRect(h).x(), y) ||
                                  test::caretRect(h).contains(test::caretRect(h).x(), y));
        };
        EXPECT_TRUE(topOfThePage(run.image, c.page, animatedRow));
        EXPECT_GE(run.image.height(), page.viewport);
        if (c.wholePage) {
            EXPECT_EQ(run.image.height(), c.page.height());
        }
    }
}

TEST(AutomaticScrolling, OnlyASmallPartThatChangedMeansThePageStoodStill)
{
    const QImage text = test::makePage(kWidth, 2000, 3);
    const auto frameAt = [&](int offset) { return text.copy(0, offset, kWidth, 500); };
    const auto withSpinner = [&](int offset, int phase) {
        QImage page = text.copy();
        drawAnimation(page, 700, phase);
        return page.copy(0, offset, kWidth, 500);
    };
    const QImage dark = darkGaps();
    const QImage table = repeatingTable(2000);
    // A fixed header over a blank page on which one line of text moved.
    const auto lineOnBlank = [&](int lineAt) {
        QImage frame(kWidth, 500, QImage::Format_RGB32);
        frame.fill(0xfff8f8f4);
        QPainter p(&frame);
        p.drawImage(0, 0, text.copy(0, 0, kWidth, 120));
        p.drawImage(0, lineAt, text.copy(0, 300, kWidth, 14));
        return frame;
    };
    // A frame of which a large part plays a video.
    const auto withVideo = [&](int seed) {
        QImage frame = frameAt(100);
        QPainter p(&frame);
        p.drawImage(0, 100, test::makePage(kWidth, 220, unsigned(seed)));
        return frame;
    };
    struct Case {
        const char *name;
        QImage before, after;
        bool stoodStill;
    };
    const Case cases[] = {
        {"a spinner turned and a caret blinked", withSpinner(300, 0), withSpinner(300, 1), true},
        {"the spinner alone turned", withSpinner(300, 1), withSpinner(300, 2), true},
        {"nothing changed at all (the stitcher says so itself)", frameAt(300), frameAt(300), false},
        {"the page scrolled by a few rows", frameAt(300), frameAt(306), false},
        {"content that repeats scrolled by less than its period", table.copy(0, 0, kWidth, 500),
         table.copy(0, 114, kWidth, 500), false},
        {"a dark stretch whose last rows of text scrolled away", dark.copy(0, 250, kWidth, 500),
         dark.copy(0, 364, kWidth, 500), false},
        {"a dark stretch whose next block came into view", dark.copy(0, 480, kWidth, 500),
         dark.copy(0, 500, kWidth, 500), false},
        {"one line of text moved under a fixed header", lineOnBlank(300), lineOnBlank(250), false},
        {"a large part of the frame plays a video", withVideo(1), withVideo(2), false},
        {"frames of different sizes", frameAt(0), text.copy(0, 0, kWidth, 400), false},
    };
    for (const Case &c : cases) {
        const FrameChange change = frameChange(c.before, c.after);
        EXPECT_EQ(onlyASmallPartMoved(change), c.stoodStill)
            << c.name << ": " << change.changed << " of " << change.tiles << " tiles changed, "
            << change.widestRow << " in one row, " << change.steadyDetail
            << " steady tiles show something";
    }
}

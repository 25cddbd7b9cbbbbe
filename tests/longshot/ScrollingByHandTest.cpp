// Scrolling captures driven by hand, as the capture's timer sees them: wheel clicks at given
// moments scroll a simulated page (at once, or smoothly), a frame is grabbed every 120 ms,
// and the real stitcher, what the wheel says and the step machine decide on each frame.
// Pages that fooled the joins: short sparse lines beside a panel that stands still, and a
// table of identical rows between text.
#include "longshot/StepMachine.h"

#include "PageFixture.h"
#include "longshot/Stitcher.h"
#include "longshot/WheelEvidence.h"
#include "programs/AnimatedPage.h"
#include "programs/SparsePage.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace vistrel;
using namespace vistrel::longshot;
using vistrel::test::samePixels;

namespace {

constexpr qint64 kTickMs = 120;
constexpr int kPerClick = 114;
constexpr int kView = 400; // rows of the page the region shows

// A page the wheel scrolls `kPerClick` rows a click, no further than its end; smoothly over
// `smoothMs` after each click, or at once.
struct HandRun {
    std::function<QImage(int offset)> frameAt;
    int maxOffset = 0;
    qint64 smoothMs = 0;
    std::vector<qint64> clicks; // moments of the clicks, in order
    bool counted = true;        // the capture sees the clicks (not keys or a touchpad)

    int offsetAt(qint64 ms) const
    {
        double offset = 0;
        for (const qint64 c : clicks) {
            if (c > ms)
                break;
            const double done =
                smoothMs > 0 ? std::min(1.0, double(ms - c) / double(smoothMs)) : 1.0;
            offset += done * kPerClick;
        }
        return std::clamp(int(offset + 0.5), 0, maxOffset);
    }
};

struct HandResult {
    QImage image;
    int offset = 0;       // where the page stood at the end
    int boxes = 0;        // frames after which the box said that stitching failed
    QString lastUnplaced; // the stitcher's word on the last frame it could not place
    bool stopped = false; // the capture would say that the image ends short of the page
};

HandResult runByHand(const HandRun &run, qint64 untilMs)
{
    StepMachine machine(kView, 1);
    WheelEvidence &wheel = machine.wheel();
    auto stitcher = std::make_unique<Stitcher>();
    HandResult result;
    size_t seen = 0;
    for (qint64 t = 0; t <= untilMs; t += kTickMs) {
        // Every click before the grab is counted before its frame is judged.
        for (; seen < run.clicks.size() && run.clicks[seen] <= t; ++seen) {
            if (run.counted)
                wheel.click(1, run.clicks[seen]);
        }
        wheel.grabStarting(t);
        const QImage frame = run.frameAt(run.offsetAt(t));
        wheel.grabDone();
        const Stitcher::Result r = stitcher->add(frame, wheel.expected(t));
        wheel.verdict(r, stitcher->lastPlacement(), t);
        if (r.kind == Stitcher::Result::Kind::NoMatch)
            result.lastUnplaced = stitcher->lastDebug();
        const StepMachine::Actions a = machine.verdict(r, stitcher->bodyRows());
        if (a.restart) {
            stitcher = std::make_unique<Stitcher>();
            stitcher->add(frame);
            wheel.restarted(t);
        }
        if (a.fail == StepMachine::Fail::ShowStitchFailed)
            ++result.boxes;
    }
    result.offset = run.offsetAt(untilMs);
    result.stopped = machine.stitchingStopped();
    result.image = stitcher->makeImage();
    return result;
}

// Clicks from `from` on, `every` ms apart, `inGroup` at a time 80 ms apart, until the page
// has gone `rows` rows.
std::vector<qint64> clicksOver(int rows, qint64 from, qint64 every, int inGroup)
{
    std::vector<qint64> clicks;
    for (int n = 0; n * kPerClick < rows; n += inGroup) {
        for (int i = 0; i < inGroup; ++i)
            clicks.push_back(from + n / inGroup * every + i * 80);
    }
    return clicks;
}

// --- Short sparse lines beside a panel that stands still ---------------------------------
// (Sparse lines: 15-pixel text, 90 rows apart.)

constexpr int kPanel = 160;
constexpr int kContent = 320;
constexpr int kLines = 40;
constexpr int kLineGap = test::kSparseGap;

QImage sparseLines()
{
    return test::sparseLinesPage(kContent, kLines * kLineGap + kView);
}

QImage sidePanel()
{
    return test::sidePanel(kPanel, kView);
}

enum class Side { Left, Right };

QImage besidePanel(const QImage &panel, const QImage &content, Side side)
{
    QImage frame(kPanel + kContent, kView, QImage::Format_RGB32);
    QPainter p(&frame);
    p.drawImage(side == Side::Left ? 0 : kContent, 0, panel);
    p.drawImage(side == Side::Left ? kPanel : 0, 0, content);
    return frame;
}

// --- A table of identical rows between text ------------------------------------------------

constexpr int kTableWidth = 320;
constexpr int kTableRows = 100;

// Text, then 100 rows alike to the pixel (a thin rule and the same words in each, no colour
// strip that tells them apart), then text again.
QImage tableBetweenText(int rowHeight)
{
    const QImage before = test::makePage(kTableWidth, 600, 21);
    const QImage after = test::makePage(kTableWidth, 600, 22);
    QImage table(kTableWidth, kTableRows * rowHeight, QImage::Format_RGB32);
    table.fill(0xffffffff);
    QPainter p(&table);
    QFont font;
    font.setPixelSize(13);
    p.setFont(font);
    for (int i = 0; i < kTableRows; ++i) {
        p.setPen(QColor(0xd0, 0xd0, 0xd0));
        p.drawLine(0, i * rowHeight, kTableWidth - 1, i * rowHeight);
        p.setPen(QColor(0x20, 0x20, 0x20));
        p.drawText(12, i * rowHeight + rowHeight - 6, QStringLiteral("Same value"));
        p.drawText(170, i * rowHeight + rowHeight - 6, QStringLiteral("Same value"));
    }
    p.end();
    return test::stack({before, table, after});
}

} // namespace

TEST(ScrollingByHand, SparseLinesBesideAStillPanelFollowOneAnother)
{
    const QImage page = sparseLines();
    const QImage panel = sidePanel();
    struct Case {
        const char *name;
        Side side;
        int inGroup;   // clicks at a time
        qint64 every;  // ms between the groups
        bool counted;  // the wheel's clicks reach the capture (not keys or a touchpad)
        qint64 smooth; // ms a click's scroll takes
    };
    const Case cases[] = {
        {"pairs of clicks a second apart", Side::Left, 2, 1000, true, 0},
        {"pairs of clicks, smooth scrolling", Side::Left, 2, 1000, true, 250},
        {"single clicks, the panel on the right", Side::Right, 1, 700, true, 0},
        {"bursts of three, nothing counted", Side::Left, 3, 1200, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandRun run;
        run.maxOffset = page.height() - kView;
        run.smoothMs = c.smooth;
        run.frameAt = [&](int offset) {
            return besidePanel(panel, page.copy(0, offset, kContent, kView), c.side);
        };
        run.clicks = clicksOver(20 * kLineGap, 1000, c.every, c.inGroup);
        run.counted = c.counted;
        const HandResult r = runByHand(run, run.clicks.back() + 1500);
        ASSERT_GT(r.offset, 15 * kLineGap);
        // Every line follows the one before it: the page's column of the image is the page.
        ASSERT_EQ(r.image.height(), kView + r.offset) << r.lastUnplaced.toStdString();
        const int x = c.side == Side::Left ? kPanel : 0;
        EXPECT_TRUE(samePixels(r.image.copy(x, 0, kContent, r.image.height()),
                               page.copy(0, 0, kContent, r.image.height())));
        EXPECT_EQ(r.boxes, 0);
    }
}

TEST(ScrollingByHand, ATableOfIdenticalRowsIsCrossedBySingleClicks)
{
    // Single clicks 1.3 s apart from the text above the table (where the pixels of a click are
    // learnt) through the table into the text below: each click that scrolled by itself says
    // how far, which singles out one placement among those a row apart.
    struct Case {
        const char *name;
        int rowHeight;
        qint64 smooth;
    };
    const Case cases[] = {
        {"rows of 25 pixels", 25, 0},
        {"rows of 21 pixels", 21, 0},
        {"rows of 21 pixels, smooth scrolling", 21, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage page = tableBetweenText(c.rowHeight);
        HandRun run;
        run.maxOffset = page.height() - kView;
        run.smoothMs = c.smooth;
        run.frameAt = [&](int offset) { return page.copy(0, offset, kTableWidth, kView); };
        run.clicks = clicksOver(run.maxOffset, 1000, 1300, 1);
        const HandResult r = runByHand(run, run.clicks.back() + 1500);
        ASSERT_EQ(r.offset, run.maxOffset);
        // The whole page, and never the box that says that stitching failed.
        EXPECT_TRUE(samePixels(r.image, page)) << r.lastUnplaced.toStdString();
        EXPECT_EQ(r.boxes, 0) << r.lastUnplaced.toStdString();
        EXPECT_FALSE(r.stopped);
    }
}

TEST(StillPanel, TheColumnsThatMovedDecideWhetherThePageScrolled)
{
    // A frame of sparse lines beside a panel that stands still, against the frame before it.
    const QImage page = sparseLines();
    const QImage panel = sidePanel();
    const auto frameAt = [&](int offset, int spinnerPhase = -1) {
        QImage content = page.copy(0, offset, kContent, kView);
        if (spinnerPhase >= 0) {
            QPainter p(&content);
            test::paintSpinner(p, QRect(40, 280, 48, 30), spinnerPhase);
        }
        return besidePanel(panel, content, Side::Left);
    };
    using Result = Stitcher::Result;
    const Stitcher::Expected twoClicks{224, 236};
    struct Case {
        const char *name;
        QImage before, after;
        std::optional<Stitcher::Expected> wheel;
        Result result;
    };
    const Case cases[] = {
        {"two clicks' scroll", frameAt(500), frameAt(728), twoClicks, Result::appended(228)},
        {"the same, nothing counted", frameAt(500), frameAt(728), std::nullopt,
         Result::appended(228)},
        {"less than the gap between two lines", frameAt(500), frameAt(540), std::nullopt,
         Result::appended(40)},
        {"a whole gap between two lines", frameAt(500), frameAt(590), std::nullopt,
         Result::appended(90)},
        // Beside the panel only a spinner turned: no scroll.
        {"a spinner turned", frameAt(500, 1), frameAt(500, 2), std::nullopt, Result::noMatch()},
        {"a spinner turned, after two clicks", frameAt(500, 1), frameAt(500, 2), twoClicks,
         Result::noMatch()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stitcher stitcher;
        ASSERT_EQ(stitcher.add(c.before), Result::first());
        const Result r = stitcher.add(c.after, c.wheel);
        EXPECT_EQ(r, c.result) << stitcher.lastDebug().toStdString();
    }
}

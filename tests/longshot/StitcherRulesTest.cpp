// The decisions of the stitcher one by one, on small frames built to hit each rule.
#include "longshot/Stitcher.h"

#include "PageFixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <random>

using namespace vistrel;
using vistrel::test::samePixels;
using vistrel::test::ScrollingScene;
using vistrel::test::Window;

namespace {

constexpr int K = Stitcher::K;

std::vector<int> ids(int from, int to) // from .. to - 1
{
    std::vector<int> out(size_t(std::max(to - from, 0)));
    std::iota(out.begin(), out.end(), from);
    return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame whose rows are plain colours that encode an id, with the row hash taken from
// the id: the test says exactly which rows of two frames are alike. Every row counts as
// informative for the exact search; its segments (plain) have neither contrast nor edges.
Stitcher::Frame idFrame(const std::vector<int> &rowIds)
{
    Stitcher::Frame frame;
    frame.width = 16;
    frame.height = int(rowIds.size());
    frame.pixels = QImage(frame.width, frame.height, QImage::Format_RGB32);
    for (int y = 0; y < frame.height; ++y) {
        const int id = rowIds[size_t(y)];
        auto *row = reinterpret_cast<quint32 *>(frame.pixels.scanLine(y));
        std::fill(row, row + frame.width, 0xff000000u | quint32(id));
        frame.hashes.push_back(0x9e3779b97f4a7c15ull * quint64(id + 1));
        frame.informative.push_back(1);
    }
    Stitcher::computeSegments(frame);
    return frame;
}

std::vector<int> idsOf(const QImage &image, int from = 0, int to = -1)
{
    std::vector<int> out;
    for (int y = from; y < (to < 0 ? image.height() : to); ++y)
        out.push_back(int(image.pixel(0, y) & 0xffffffu));
    return out;
}

QImage noiseRows(const QImage &image, int from, int count, int columns, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = from; y < from + count; ++y)
        for (int x = 0; x < columns; ++x)
            out.setPixel(x, y, 0xff000000u | (rng() & 0xffffffu));
    return out;
}

bool matches(const QString &pattern, const QString &text)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

} // namespace

TEST(StitcherRules, TheFirstFrameIsTheImageUntilSomethingScrolls)
{
    const ScrollingScene scene(Window{320, 240, 24, 16}, 600, 3);
    Stitcher stitcher;
    EXPECT_EQ(stitcher.totalHeight(), 0);
    EXPECT_TRUE(stitcher.makeImage().isNull());
    EXPECT_TRUE(stitcher.tailImage(100).isNull());

    const QImage frame = scene.frameAt(0);
    EXPECT_EQ(stitcher.add(frame), Stitcher::Result::first());
    EXPECT_EQ(stitcher.totalHeight(), 240);
    EXPECT_EQ(stitcher.footer(), -1);
    EXPECT_TRUE(samePixels(stitcher.makeImage(), frame));
    // Before the first match nothing is known to be a footer.
    EXPECT_TRUE(samePixels(stitcher.tailImage(1000), frame));
    EXPECT_TRUE(samePixels(stitcher.tailImage(40), frame.copy(0, 200, 320, 40)));

    EXPECT_EQ(stitcher.add(frame), Stitcher::Result::unchanged());
    EXPECT_TRUE(stitcher.lastDebug().isEmpty());
    EXPECT_EQ(stitcher.totalHeight(), 240);
}

TEST(StitcherRules, HeaderAndStatusBarStayOutOfTheBody)
{
    // 600-row captures, a 50-row header and a 30-row status bar, scrolled by 40 rows.
    const ScrollingScene scene(Window{200, 600, 50, 30}, 1000, 9, false);
    Stitcher stitcher;
    const QImage first = scene.frameAt(0);
    const QImage second = scene.frameAt(40);
    stitcher.add(first);
    ASSERT_EQ(stitcher.add(second), Stitcher::Result::appended(40));
    EXPECT_EQ(stitcher.lastDebug(), QStringLiteral("顶部不动 50 底部不动 30 滚动 40"));
    EXPECT_EQ(stitcher.footer(), 30);
    EXPECT_EQ(stitcher.bodyRows(), 40);
    EXPECT_EQ(stitcher.totalHeight(), 640);

    const QImage image = stitcher.makeImage();
    EXPECT_TRUE(samePixels(
        image, vistrel::test::stack({first.copy(0, 0, 200, 570), second.copy(0, 530, 200, 40),
                                     second.copy(0, 570, 200, 30)})));
    EXPECT_TRUE(samePixels(image, scene.expectedUpTo(40)));

    // The preview tail: the stitched rows without the status bar.
    struct Tail {
        int maxRows;
        int from; // first row of the image shown; -1: nothing
        int rows;
    };
    const Tail tails[] = {{1000, 0, 610}, {610, 0, 610}, {100, 510, 100},
                          {20, 590, 20},  {0, -1, 0},    {-5, -1, 0}};
    for (const Tail &t : tails) {
        SCOPED_TRACE(t.maxRows);
        const QImage tail = stitcher.tailImage(t.maxRows);
        if (t.from < 0) {
            EXPECT_TRUE(tail.isNull());
            continue;
        }
        EXPECT_TRUE(samePixels(tail, image.copy(0, t.from, 200, t.rows)));
    }
}

TEST(StitcherRules, TheFooterIsFixedAtTheFirstMatch)
{
    const std::vector<int> statusBar = ids(1000, 1020);
    const std::vector<int> banner = ids(2000, 2010);
    Stitcher stitcher;
    stitcher.addFrame(idFrame(ids(0, 80) + statusBar));
    ASSERT_EQ(stitcher.addFrame(idFrame(ids(10, 90) + statusBar)), Stitcher::Result::appended(10));
    EXPECT_EQ(stitcher.lastDebug(), QStringLiteral("顶部不动 0 底部不动 20 滚动 10"));
    ASSERT_EQ(stitcher.footer(), 20);

    // A banner appears above the status bar and stays: later matches see 30 still rows at
    // the bottom, but the footer stays at 20, so the banner goes into the body.
    ASSERT_EQ(stitcher.addFrame(idFrame(ids(20, 90) + banner + statusBar)),
              Stitcher::Result::appended(10));
    ASSERT_EQ(stitcher.addFrame(idFrame(ids(30, 100) + banner + statusBar)),
              Stitcher::Result::appended(10));
    EXPECT_EQ(stitcher.lastDebug(), QStringLiteral("顶部不动 0 底部不动 30 滚动 10"));
    EXPECT_EQ(stitcher.footer(), 20);
    EXPECT_EQ(idsOf(stitcher.makeImage()), ids(0, 90) + banner + banner + statusBar);
}

TEST(StitcherRules, AShiftBeyondTheRowsAboveTheFooterAppendsThemAll)
{
    const std::vector<int> panel = ids(1000, 1020);
    Stitcher stitcher;
    stitcher.addFrame(idFrame(ids(0, 40) + panel));
    ASSERT_EQ(stitcher.addFrame(idFrame(ids(5, 45) + panel)), Stitcher::Result::appended(5));
    ASSERT_EQ(stitcher.footer(), 20);

    // The panel closes without scrolling; plain rows agree in the tolerant search, so this
    // counts as a changed picture, which becomes the reference.
    EXPECT_EQ(stitcher.addFrame(idFrame(ids(5, 65))), Stitcher::Result::unchanged());
    EXPECT_EQ(stitcher.lastDebug(), QStringLiteral("内容没滚，只是画面变了（吻合 100%）"));

    // Then a jump of 45 rows, more than the 40 rows above the footer: all 40 are taken.
    EXPECT_EQ(stitcher.addFrame(idFrame(ids(50, 110))), Stitcher::Result::appended(40));
    EXPECT_EQ(stitcher.lastDebug(), QStringLiteral("顶部不动 0 底部不动 0 滚动 45"));
    EXPECT_EQ(idsOf(stitcher.makeImage()), ids(0, 45) + ids(50, 110));
}

TEST(StitcherRules, EqualMismatchRatiosPlaceAFrameOnlyWhereTheWheelSaysWhich)
{
    // 100 changed rows. At shift 50 two of 50 rows differ, at shift 75 one of 25: the same
    // ratio, and both within their tolerance.
    std::vector<int> previous = ids(0, 100);
    for (int k = 0; k < 25; ++k) {
        if (k != 10)
            previous[size_t(75 + k)] = previous[size_t(50 + k)];
    }
    std::vector<int> next = ids(500, 600);
    for (int y = 0; y < 50; ++y) {
        if (y != 30 && y != 40)
            next[size_t(y)] = previous[size_t(y + 50)];
    }
    struct Case {
        std::optional<Stitcher::Expected> wheel;
        Stitcher::Result result;
        QString debug;
    };
    const Case cases[] = {
        {std::nullopt, Stitcher::Result::noMatch(),
         QStringLiteral("顶部不动 0 底部不动 0 没找到滚动距离 滚动 50（吻合 96%） 或 75（吻合 "
                        "96%） 都对得上，滚轮没说是哪个")},
        {Stitcher::Expected{40, 60}, Stitcher::Result::appended(50),
         QStringLiteral("顶部不动 0 底部不动 0 滚动 50")},
        {Stitcher::Expected{70, 90}, Stitcher::Result::appended(75),
         QStringLiteral("顶部不动 0 底部不动 0 滚动 75")},
        {Stitcher::Expected{40, 90}, Stitcher::Result::noMatch(),
         QStringLiteral("顶部不动 0 底部不动 0 没找到滚动距离 滚轮说滚动 40–90，滚动 50（吻合 "
                        "96%） 或 75（吻合 96%） 里不止一个对得上")},
        {Stitcher::Expected{0, 30}, Stitcher::Result::noMatch(),
         QStringLiteral("顶部不动 0 底部不动 0 没找到滚动距离 滚轮说滚动 0–30，滚动 50（吻合 "
                        "96%） 或 75（吻合 96%） 都不在其中")},
    };
    for (const Case &c : cases) {
        Stitcher stitcher;
        stitcher.addFrame(idFrame(previous));
        EXPECT_EQ(stitcher.addFrame(idFrame(next), c.wheel), c.result);
        EXPECT_EQ(stitcher.lastDebug(), c.debug);
    }
}

TEST(StitcherRules, PlainRowsAloneNeverPlaceAFrame)
{
    // A gradient of plain rows scrolled by 30, with a few dotted (informative) rows.
    const auto gradient = [](int offset, const std::vector<int> &dotted) {
        QImage image(64, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y) {
            const int row = y + offset;
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgb((row % 64) * 4, (row / 64) * 40, 128));
            if (std::find(dotted.begin(), dotted.end(), row) != dotted.end())
                for (int x = 20; x < 28; ++x)
                    image.setPixel(x, y, qRgb(255, 255, 255));
        }
        return image;
    };
    struct Case {
        std::vector<int> dotted;
        Stitcher::Result result;
    };
    const Case cases[] = {{{}, Stitcher::Result::unchanged()},
                          {{100, 110}, Stitcher::Result::unchanged()},
                          {{100, 110, 120}, Stitcher::Result::appended(30)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dotted.size());
        Stitcher stitcher;
        stitcher.add(gradient(0, c.dotted));
        const QImage moved = gradient(30, c.dotted);
        EXPECT_EQ(stitcher.add(moved), c.result);
        if (c.result == Stitcher::Result::unchanged()) {
            // Plain segments agree in the tolerant search: taken as a changed picture.
            EXPECT_EQ(stitcher.lastDebug(), QStringLiteral("内容没滚，只是画面变了（吻合 100%）"));
            EXPECT_EQ(stitcher.last()->hashes, stitcher.makeFrame(moved)->hashes);
            EXPECT_EQ(stitcher.totalHeight(), 200);
        }
    }
}

TEST(StitcherRules, SmallChangedBandsAreNotPlaced)
{
    const QImage page = vistrel::test::makePage(320, 240, 17, false);
    struct Case {
        int rows;
        QString reason;
    };
    const Case cases[] = {
        {5, QStringLiteral("中间可比对的行太少")},
        {12, QStringLiteral("中间可比对的行太少")},
        {13, QStringLiteral("最好吻合 \\d+% 不动吻合 \\d+%")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        Stitcher stitcher;
        stitcher.add(page);
        EXPECT_EQ(stitcher.add(noiseRows(page, 100, c.rows, 320, 1)), Stitcher::Result::noMatch());
        EXPECT_TRUE(matches(QStringLiteral("^顶部不动 100 底部不动 %1 没找到滚动距离 %2$")
                                .arg(140 - c.rows)
                                .arg(c.reason),
                            stitcher.lastDebug()))
            << stitcher.lastDebug().toStdString();
    }
}

TEST(StitcherRules, TheNewestPictureBecomesTheReferenceWhenOnlyTheDisplayChanged)
{
    const ScrollingScene scene(Window{320, 240, 24, 16}, 900, 13, false);
    Stitcher stitcher;
    stitcher.add(scene.frameAt(0));

    // An animation over two segments of 20 rows, the page standing still.
    const QImage animated = noiseRows(scene.frameAt(0), 100, 20, 40, 2);
    EXPECT_EQ(stitcher.add(animated), Stitcher::Result::unchanged());
    const QRegularExpressionMatch same =
        QRegularExpression(QStringLiteral("^内容没滚，只是画面变了（吻合 (\\d+)%）$"))
            .match(stitcher.lastDebug());
    ASSERT_TRUE(same.hasMatch()) << stitcher.lastDebug().toStdString();
    EXPECT_GE(same.captured(1).toInt(), 60);
    EXPECT_LT(same.captured(1).toInt(), 100);
    EXPECT_EQ(stitcher.last()->hashes, stitcher.makeFrame(animated)->hashes);

    // The next scroll is matched against the animated picture (so the exact search fails
    // on the animated rows), while the image keeps the first frame's rows.
    EXPECT_EQ(stitcher.add(scene.frameAt(40)), Stitcher::Result::appended(40));
    EXPECT_TRUE(stitcher.lastDebug().contains(QStringLiteral("（分段比对，吻合 ")))
        << stitcher.lastDebug().toStdString();
    EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.expectedUpTo(40)));
}

TEST(StitcherRules, APictureThatSeemsToStandStillAfterTheWheelMovedItIsNotTheNewReference)
{
    // The picture changed over `columns` columns of 20 rows, and the tolerant search finds
    // no scroll but a picture alike to the last: after clicks that must have moved the page,
    // it stood still only where no more than a caret changed. Otherwise the frame is not
    // placed and the frame last placed stays the reference.
    struct Case {
        const char *name;
        int columns;
        std::optional<Stitcher::Expected> wheel;
        Stitcher::Result result;
    };
    const Stitcher::Expected oneClick{106, 122};
    const Case cases[] = {
        {"no click", 40, std::nullopt, Stitcher::Result::unchanged()},
        {"clicks that may not have shown yet", 40, Stitcher::Expected{0, 136},
         Stitcher::Result::unchanged()},
        {"a click that must have moved the page", 40, oneClick, Stitcher::Result::noMatch()},
        {"a caret blinked after the click", 3, oneClick, Stitcher::Result::unchanged()},
    };
    const ScrollingScene scene(Window{320, 240, 24, 16}, 900, 13, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stitcher stitcher;
        stitcher.add(scene.frameAt(0));
        const QImage changed = noiseRows(scene.frameAt(0), 100, 20, c.columns, 2);
        const Stitcher::Result r = stitcher.add(changed, c.wheel);
        EXPECT_EQ(r, c.result) << stitcher.lastDebug().toStdString();
        const bool reference = stitcher.last()->hashes == stitcher.makeFrame(changed)->hashes;
        EXPECT_EQ(reference, r.kind == Stitcher::Result::Kind::Unchanged);
    }
}

namespace {

// Two frames for the tolerant search, no row of one like a row of the other unless asked:
// segment j of row y of a copies segment j of row y + s1 of b for j < c1, of row y + s2
// for the next c2 segments and of row y for the next c0; the rest never agree.
struct LooseSetup {
    int height = 40;
    int c1 = 0, s1 = 10, c2 = 0, s2 = 20, c0 = 0;
    bool rowsAlikeAtS1 = false; // row hashes of a equal those of b at shift s1
    // Contrast: -1 every segment of both frames; else only the first infoSegments
    // segments of the first infoRows rows of a.
    int infoRows = -1;
    int infoSegments = 0;
};

std::pair<Stitcher::Frame, Stitcher::Frame> loosePair(const LooseSetup &setup)
{
    const int h = setup.height;
    Stitcher::Frame a, b;
    quint64 next = 1;
    for (Stitcher::Frame *f : {&a, &b}) {
        f->width = 16;
        f->height = h;
        f->pixels = QImage(16, h, QImage::Format_RGB32);
        f->informative.assign(size_t(h), 1);
        f->segInfo.assign(size_t(h) * K, setup.infoRows < 0 ? 1 : 0);
        for (int y = 0; y < h; ++y)
            f->hashes.push_back(next++);
        for (int i = 0; i < h * K; ++i) {
            f->segColor.push_back(next++);
            f->segEdge.push_back(next++);
        }
    }
    for (int y = 0; y < h; ++y) {
        if (setup.rowsAlikeAtS1 && y + setup.s1 < h)
            a.hashes[size_t(y)] = b.hashes[size_t(y + setup.s1)];
        for (int j = 0; j < K; ++j) {
            if (y < setup.infoRows && j < setup.infoSegments)
                a.segInfo[size_t(y * K + j)] = 1;
            int from = -1;
            if (j < setup.c1)
                from = y + setup.s1;
            else if (j < setup.c1 + setup.c2)
                from = y + setup.s2;
            else if (j < setup.c1 + setup.c2 + setup.c0)
                from = y;
            if (from < 0 || from >= h)
                continue;
            a.segColor[size_t(y * K + j)] = b.segColor[size_t(from * K + j)];
            a.segEdge[size_t(y * K + j)] = b.segEdge[size_t(from * K + j)];
        }
    }
    return {std::move(a), std::move(b)};
}

} // namespace

TEST(StitcherRules, TolerantSearchDecisions)
{
    using Kind = Stitcher::Loose::Kind;
    struct Case {
        const char *name;
        LooseSetup setup;
        Kind kind;
        double score;
        QString reason;
    };
    const auto setup = [](int c1, int c2, int s2, int c0) {
        LooseSetup s;
        s.c1 = c1;
        s.c2 = c2;
        s.s2 = s2;
        s.c0 = c0;
        return s;
    };
    LooseSetup rowsAlike = setup(4, 0, 20, 0);
    rowsAlike.rowsAlikeAtS1 = true;
    const Case cases[] = {
        {"a quarter, alone", setup(4, 0, 20, 0), Kind::Scrolled, 0.25, {}},
        {"below a fifth", setup(3, 0, 20, 0), Kind::None, 0,
         QStringLiteral("最好吻合 18% 不动吻合 0%")},
        {"whole rows alike lift the score", rowsAlike, Kind::Scrolled, 0.625, {}},
        {"clear winner", setup(12, 8, 20, 0), Kind::Scrolled, 0.75, {}},
        {"runner too close in score", setup(8, 5, 20, 0), Kind::None, 0,
         QStringLiteral("最好吻合 50% 不动吻合 0%")},
        {"runner exactly half", setup(8, 4, 20, 0), Kind::Scrolled, 0.5, {}},
        {"runner four rows away", setup(8, 5, 14, 0), Kind::None, 0,
         QStringLiteral("最好吻合 50% 不动吻合 0%")},
        {"a neighbour three rows away is no runner", setup(8, 5, 13, 0), Kind::Scrolled, 0.5, {}},
        {"not better than standing still", setup(8, 0, 20, 7), Kind::None, 0,
         QStringLiteral("最好吻合 50% 不动吻合 43%")},
        {"better than standing still", setup(8, 0, 20, 6), Kind::Scrolled, 0.5, {}},
        {"standing still", setup(0, 0, 20, 10), Kind::Same, 0.625, {}},
        {"nothing", setup(0, 0, 20, 9), Kind::None, 0, QStringLiteral("最好吻合 0% 不动吻合 56%")},
        {"perfect", setup(16, 0, 20, 0), Kind::Scrolled, 1.0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [a, b] = loosePair(c.setup);
        const Stitcher::Loose loose = Stitcher::looseMatch(a, b);
        EXPECT_EQ(loose.kind, c.kind);
        if (c.kind == Kind::Scrolled) {
            EXPECT_EQ(loose.shift, c.setup.s1);
            EXPECT_EQ(loose.top, 0);
            EXPECT_EQ(loose.bottom, 0);
        }
        if (c.kind != Kind::None) {
            EXPECT_DOUBLE_EQ(loose.score, c.score);
        }
        EXPECT_EQ(loose.reason, c.reason);
    }
}

TEST(StitcherRules, TallFramesAreComparedLikeShortOnes)
{
    // The same band of 40 rows between identical rows above and below, in frames short
    // and tall (the tall ones need wider numbers for their segments).
    LooseSetup band;
    band.c1 = 9;
    band.c2 = 3;
    const auto [a, b] = loosePair(band);
    const auto pad = [](const Stitcher::Frame &f, int above, int below) {
        Stitcher::Frame out;
        out.width = f.width;
        out.height = above + f.height + below;
        out.pixels = QImage(f.width, out.height, QImage::Format_RGB32);
        for (int y = 0; y < out.height; ++y) {
            const int inner = y - above;
            const bool padding = inner < 0 || inner >= f.height;
            out.hashes.push_back(padding ? (1ull << 63) | quint64(y) : f.hashes[size_t(inner)]);
            out.informative.push_back(1);
            for (int j = 0; j < K; ++j) {
                const size_t at = size_t(inner) * K + size_t(j);
                const quint64 mark = (1ull << 63) | quint64(y * K + j);
                out.segColor.push_back(padding ? mark : f.segColor[at]);
                out.segEdge.push_back(padding ? mark : f.segEdge[at]);
                out.segInfo.push_back(padding ? 1 : f.segInfo[at]);
            }
        }
        return out;
    };
    for (const auto &[above, below] : {std::pair{30, 20}, std::pair{20000, 13000}}) {
        SCOPED_TRACE(above + below + 40);
        const Stitcher::Loose loose =
            Stitcher::looseMatch(pad(a, above, below), pad(b, above, below));
        EXPECT_EQ(loose.kind, Stitcher::Loose::Kind::Scrolled);
        EXPECT_EQ(loose.shift, band.s1);
        EXPECT_EQ(loose.top, above);
        EXPECT_EQ(loose.bottom, below);
        EXPECT_DOUBLE_EQ(loose.score, 9.0 / 16);
    }
}

TEST(StitcherRules, TolerantShiftsNeedEnoughContrastingSegments)
{
    // All 16 segments of a copy b at shift 10, but only some of them have contrast: a
    // shift over fewer than 50 rows needs 40 contrasting pairs, over more rows four pairs
    // for every five rows.
    struct Case {
        int height;
        int infoRows;
        int infoSegments;
        bool placed;
    };
    const Case cases[] = {
        {40, 20, 2, true},  // 30 rows compared, 40 pairs
        {40, 19, 2, false}, // 38 pairs
        {80, 56, 1, true},  // 70 rows compared, 56 pairs
        {80, 55, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows, " << c.infoRows << " x "
                                        << c.infoSegments << " contrasting segments");
        LooseSetup setup;
        setup.height = c.height;
        setup.c1 = 16;
        setup.infoRows = c.infoRows;
        setup.infoSegments = c.infoSegments;
        const auto [a, b] = loosePair(setup);
        const Stitcher::Loose loose = Stitcher::looseMatch(a, b);
        if (c.placed) {
            EXPECT_EQ(loose.kind, Stitcher::Loose::Kind::Scrolled);
            EXPECT_EQ(loose.shift, 10);
            EXPECT_DOUBLE_EQ(loose.score, 1.0);
        } else {
            EXPECT_EQ(loose.kind, Stitcher::Loose::Kind::None);
            EXPECT_EQ(loose.reason, QStringLiteral("最好吻合 0% 不动吻合 0%"));
        }
    }
}

TEST(StitcherRules, MalformedFramesAreRefused)
{
    const Stitcher::Frame good = idFrame(ids(0, 30));
    Stitcher::Frame noHashes = good;
    noHashes.hashes.pop_back();
    Stitcher::Frame otherPixels = good;
    otherPixels.pixels = QImage(16, 20, QImage::Format_RGB32);

    Stitcher stitcher;
    EXPECT_EQ(stitcher.addFrame(Stitcher::Frame{}), Stitcher::Result::noMatch());
    EXPECT_EQ(stitcher.addFrame(noHashes), Stitcher::Result::noMatch());
    EXPECT_EQ(stitcher.addFrame(otherPixels), Stitcher::Result::noMatch());
    EXPECT_FALSE(stitcher.hasFirst());

    // Segments of a frame whose pixels are not what it says: no contrast anywhere, and
    // nothing read past the pixels.
    Stitcher::Frame fewPixels = good;
    fewPixels.pixels = QImage(4, 4, QImage::Format_RGB32);
    fewPixels.pixels.fill(Qt::white);
    Stitcher::computeSegments(fewPixels);
    EXPECT_EQ(fewPixels.segInfo, std::vector<quint8>(30 * K, 0));
    EXPECT_EQ(fewPixels.segColor.size(), size_t(30 * K));

    Stitcher::Frame shortSegments = good;
    shortSegments.segEdge.resize(shortSegments.segEdge.size() - 1);
    const Stitcher::Frame taller = idFrame(ids(0, 31));
    using Pair = std::pair<const Stitcher::Frame *, const Stitcher::Frame *>;
    for (const auto &[a, b] :
         {Pair{&good, &shortSegments}, Pair{&shortSegments, &good}, Pair{&good, &taller}}) {
        const Stitcher::Loose loose = Stitcher::looseMatch(*a, *b);
        EXPECT_EQ(loose.kind, Stitcher::Loose::Kind::None);
        EXPECT_TRUE(loose.reason.isEmpty());
    }
}

TEST(StitcherRules, ResultNamesForTheLog)
{
    EXPECT_EQ(Stitcher::Result::appended(120).name(), QStringLiteral("appended(120)"));
    EXPECT_EQ(Stitcher::Result::first().name(), QStringLiteral("first"));
    EXPECT_EQ(Stitcher::Result::unchanged().name(), QStringLiteral("unchanged"));
    EXPECT_EQ(Stitcher::Result::noMatch().name(), QStringLiteral("noMatch"));
    EXPECT_EQ(Stitcher::Result::backward().name(), QStringLiteral("backward"));
    EXPECT_EQ(Stitcher::Result::sizeChanged().name(), QStringLiteral("sizeChanged"));
    EXPECT_NE(Stitcher::Result::appended(1), Stitcher::Result::appended(2));
}

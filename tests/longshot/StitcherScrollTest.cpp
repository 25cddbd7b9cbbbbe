// Whole scrolling captures: a page scrolls inside a window with a fixed header and footer,
// the captures go through the stitcher, and the result must be the page itself.
#include "longshot/Stitcher.h"

#include "PageFixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

using namespace vistrel;
using vistrel::test::samePixels;
using vistrel::test::ScrollingScene;
using vistrel::test::Window;

namespace {

// The pixel layouts a frame can have when it reaches the stitcher. asGrab converts a finished
// frame into one of them, so the same page can be run through different input formats.
enum class Grab { Opaque, ZeroFourthByte, Rgba8888 };

// Opaque hands back the image as it came. The return after the switch covers a value outside the
// three enumerators, so every path returns an image.
QImage asGrab(const QImage &image, Grab grab)
{
    switch (grab) {
    case Grab::Opaque:
        return image;
    case Grab::ZeroFourthByte:
        return vistrel::test::withZeroFourthByte(image);
    case Grab::Rgba8888:
        return image.convertToFormat(QImage::Format_RGBA8888);
    }
    return image;
}

// Flips the two low bits of every channel at random: below what the row hash looks at.
QImage withLowBitNoise(const QImage &image, unsigned seed)
{
    // Seeded by the caller, so a failing run repeats with the same noise. The scrolling test
    // passes the frame's index, which gives successive captures different noise even where they
    // show the same rows.
    std::mt19937 rng(seed);
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        // The cast to quint32 relies on the conversion to RGB32 above: one 32-bit word per pixel.
        // XOR with 0x03 in a channel changes its two low bits and keeps the upper six, so 0x50 can
        // become 0x50 to 0x53 and nothing carries into the neighbouring channel.
        auto *row = reinterpret_cast<quint32 *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] ^= rng() & 0x030303u;
    }
    return out;
}

// An animated element (a spinner) in the rightmost columns of the window: different in
// every capture, so no row of two captures is ever identical.
QImage withSpinner(const QImage &image, int columns, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = out.width() - columns; x < out.width(); ++x)
            out.setPixel(x, y, 0xff000000u | (rng() & 0xffffffu));
    return out;
}

// One scrolling session. The last three members have defaults, so a plain vertical, opaque,
// noise-free trip needs no more than a name, a window, a page height and its shifts.
struct Trip {
    const char *name;
    Window window;
    int pageHeight;
    // Rows scrolled since the frame before, not offsets from the top: 17, 60, 133 puts the frames
    // at 17, 77 and 210. A shift has to leave some scrolling rows in common with the last frame;
    // in a 240-row window with 24 and 16 fixed rows, a shift of 150 leaves 50.
    std::vector<int> shifts;
    Grab grab = Grab::Opaque;
    bool horizontal = false;
    bool lowBitNoise = false;
};

} // namespace

TEST(StitcherScroll, CapturesOfAScrollingPageStitchBackToThePage)
{
    const Trip trips[] = {
        {"varied shifts", {320, 240, 24, 16}, 1400, {17, 60, 133, 1, 90, 7, 150, 44}},
        {"grab with a zero fourth byte",
         {320, 240, 24, 16},
         900,
         {40, 80, 120},
         Grab::ZeroFourthByte},
        {"RGBA grab", {320, 240, 24, 16}, 700, {33, 99}, Grab::Rgba8888},
        {"low-bit noise", {320, 240, 24, 16}, 900, {25, 70, 110, 5}, Grab::Opaque, false, true},
        {"no header or footer", {200, 160, 0, 0}, 800, {50, 12, 100}},
        {"horizontal", {200, 300, 30, 20}, 1200, {30, 75, 140, 2}, Grab::ZeroFourthByte, true},
        {"wide screen, rows over several blocks",
         {1280, 400, 40, 24},
         2000,
         {150, 150, 150, 150, 150, 150, 150, 150, 150, 150}},
    };
    for (const Trip &trip : trips) {
        SCOPED_TRACE(trip.name);
        const ScrollingScene scene(trip.window, trip.pageHeight, 11);
        Stitcher stitcher;
        // The order of steps matters. Noise comes before asGrab because withLowBitNoise returns
        // RGB32 and would undo the grab's format. A horizontal frame is turned sideways as the
        // screen would show it, then turned back by Stitcher::transpose, so add() sees vertical
        // scrolling in both directions.
        const auto addAt = [&](int offset, unsigned index) {
            QImage frame = scene.frameAt(offset);
            if (trip.lowBitNoise)
                frame = withLowBitNoise(frame, index);
            if (trip.horizontal) // the screen shows the page sideways
                frame = vistrel::test::naiveTranspose(frame);
            frame = asGrab(frame, trip.grab);
            if (trip.horizontal)
                frame = Stitcher::transpose(frame, stitcher.colorSpace());
            return stitcher.add(frame);
        };
        int offset = 0;
        ASSERT_EQ(addAt(0, 0), Stitcher::Result::first());
        for (size_t i = 0; i < trip.shifts.size(); ++i) {
            offset += trip.shifts[i];
            SCOPED_TRACE(testing::Message() << "offset " << offset);
            // Index 0 was used for the first frame, so i + 1 keeps the noise seeds distinct. The
            // result has to carry the exact shift, not just say that something was appended.
            ASSERT_EQ(addAt(offset, unsigned(i + 1)), Stitcher::Result::appended(trip.shifts[i]));
            // Nothing may follow the number. The tolerant search adds a bracketed note after it,
            // so this also checks that the shift was found without that search, even with low-bit
            // noise.
            EXPECT_TRUE(
                stitcher.lastDebug().endsWith(QStringLiteral(" 滚动 %1").arg(trip.shifts[i])))
                << stitcher.lastDebug().toStdString();
        }
        const QImage expected = scene.expectedUpTo(offset);
        EXPECT_EQ(stitcher.totalHeight(), expected.height());
        // The noise changes the two low bits of a channel, so 0xfc leaves them out of the
        // comparison. The top byte is left out in both masks, as it holds no colour.
        const quint32 mask = trip.lowBitNoise ? 0x00fcfcfcu : 0x00ffffffu;
        if (trip.horizontal) {
            const QImage result = stitcher.takeImage(true);
            EXPECT_TRUE(samePixels(result, vistrel::test::naiveTranspose(expected), mask));
        } else {
            // makeImage() runs first and must leave the stitched rows in place, since takeImage()
            // is then expected to return the same picture.
            const QImage made = stitcher.makeImage();
            EXPECT_TRUE(samePixels(made, expected, mask));
            const QImage taken = stitcher.takeImage();
            EXPECT_TRUE(samePixels(taken, expected, mask));
            // The output format doesn't depend on the input: the RGBA grab comes out as RGB32 too.
            EXPECT_EQ(taken.format(), QImage::Format_RGB32);
            EXPECT_EQ(taken.colorSpace(), QColorSpace(QColorSpace::SRgb));
        }
    }
}

TEST(StitcherScroll, AnAnimatedElementIsLeftToTheTolerantSearch)
{
    const Window window{320, 240, 24, 16};
    const ScrollingScene scene(window, 900, 5);
    // 320 columns in 16 segments make 20 columns each, so the noise stays within one segment and
    // the other 15 can still match.
    const int spinner = 20; // the last of the 16 segments
    Stitcher stitcher;
    ASSERT_EQ(stitcher.add(withSpinner(scene.frameAt(0), spinner, 1)), Stitcher::Result::first());
    // The first group captures the shift and the second the match percentage. The fixed row counts
    // at top and bottom are left open.
    const QRegularExpression tolerant(
        QStringLiteral("^顶部不动 \\d+ 底部不动 \\d+ 滚动 (\\d+)（分段比对，吻合 (\\d+)%）$"));
    int offset = 0;
    for (int shift : {50, 70, 9}) {
        offset += shift;
        SCOPED_TRACE(offset);
        // The offset doubles as the seed: 50, 120 and 129 differ from each other and from the
        // first frame's 1, so the spinner changes in every capture.
        ASSERT_EQ(stitcher.add(withSpinner(scene.frameAt(offset), spinner, unsigned(offset))),
                  Stitcher::Result::appended(shift));
        const QRegularExpressionMatch match = tolerant.match(stitcher.lastDebug());
        ASSERT_TRUE(match.hasMatch()) << stitcher.lastDebug().toStdString();
        EXPECT_EQ(match.captured(1).toInt(), shift);
        EXPECT_GE(match.captured(2).toInt(), 70);
    }
    // Everything but the spinner's columns is the page.
    const QImage expected = scene.expectedUpTo(offset);
    const QImage result = stitcher.makeImage();
    EXPECT_TRUE(samePixels(result.copy(0, 0, window.width - spinner, result.height()),
                           expected.copy(0, 0, window.width - spinner, expected.height())));
}

TEST(StitcherScroll, ScrollingBackChangesNothing)
{
    const Window window{320, 240, 24, 16};
    const ScrollingScene scene(window, 900, 21);
    struct Case {
        int back;
        Stitcher::Result result;
    };
    // Fewer than 8 rows back is not told apart from an unmatched frame.
    const Case cases[] = {{60, Stitcher::Result::backward()},
                          {8, Stitcher::Result::backward()},
                          {7, Stitcher::Result::noMatch()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.back);
        Stitcher stitcher;
        stitcher.add(scene.frameAt(0));
        stitcher.add(scene.frameAt(120));
        ASSERT_EQ(stitcher.add(scene.frameAt(240)), Stitcher::Result::appended(120));
        const int height = stitcher.totalHeight();

        // The frames land at 180, 232 and 233, all showing rows that are already stitched.
        EXPECT_EQ(stitcher.add(scene.frameAt(240 - c.back)), c.result);
        if (c.result == Stitcher::Result::backward()) {
            EXPECT_EQ(stitcher.lastDebug(), QStringLiteral("往回滚了 %1（吻合 100%）").arg(c.back));
        } else {
            EXPECT_TRUE(stitcher.lastDebug().contains(QStringLiteral("没找到滚动距离")));
        }
        EXPECT_EQ(stitcher.totalHeight(), height);
        EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.expectedUpTo(240)));

        // The next frame is compared with the last placed one, not with the one that went
        // back.
        EXPECT_EQ(stitcher.add(scene.frameAt(300)), Stitcher::Result::appended(60));
        // From 240 to 300 is 60 rows in each case. Measured from the frame at 180 it would be 120,
        // and rows already stitched would be added again.
        EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.expectedUpTo(300)));
    }
}

TEST(StitcherScroll, AnOvershootIsUnmatchedAndALaterOverlappingFrameRecovers)
{
    const Window window{320, 240, 24, 16};
    const ScrollingScene scene(window, 1200, 31);
    Stitcher stitcher;
    stitcher.add(scene.frameAt(0));
    ASSERT_EQ(stitcher.add(scene.frameAt(100)), Stitcher::Result::appended(100));

    // Scrolled so far that nothing overlaps what was placed last.
    EXPECT_EQ(stitcher.add(scene.frameAt(100 + window.content() + 60)),
              Stitcher::Result::noMatch());
    // An unmatched frame still reports its best match and its match without movement, both as
    // percentages.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^顶部不动 \\d+ 底部不动 \\d+ 没找到滚动距离 最好吻合 "
                                          "\\d+% 不动吻合 \\d+%$"))
            .match(stitcher.lastDebug())
            .hasMatch())
        << stitcher.lastDebug().toStdString();
    EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.expectedUpTo(100)));

    // The user scrolls back to where stitching stopped, a little further than before.
    EXPECT_EQ(stitcher.add(scene.frameAt(250)), Stitcher::Result::appended(150));
    EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.expectedUpTo(250)));
}

TEST(StitcherScroll, AFrameOfAnotherSizeIsIgnored)
{
    const Window window{320, 240, 24, 16};
    const ScrollingScene scene(window, 900, 41);
    Stitcher stitcher;
    stitcher.add(scene.frameAt(0));
    ASSERT_EQ(stitcher.add(scene.frameAt(50)), Stitcher::Result::appended(50));
    // Kept to show that a frame of the wrong size leaves the last debug text untouched.
    const QString debug = stitcher.lastDebug();

    // One size differs in height alone, the other in width alone, so either difference is enough
    // for rejection.
    for (const QSize size : {QSize(320, 230), QSize(300, 240)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        EXPECT_EQ(stitcher.add(scene.frameAt(80).copy(QRect(QPoint(0, 0), size))),
                  Stitcher::Result::sizeChanged());
        EXPECT_EQ(stitcher.lastDebug(), debug);
        EXPECT_EQ(stitcher.totalHeight(), scene.expectedUpTo(50).height());
    }
    // 110 less the 50 of the last placed frame gives 60. Had a rejected crop at 80 become the
    // reference, the shift would be 30.
    EXPECT_EQ(stitcher.add(scene.frameAt(110)), Stitcher::Result::appended(60));
    EXPECT_TRUE(samePixels(stitcher.makeImage(), scene.expectedUpTo(110)));
}

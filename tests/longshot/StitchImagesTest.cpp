// The image operations around stitching: settling test, transposition, assembly.
#include "longshot/RowStore.h"
#include "longshot/Stitcher.h"

#include "PageFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace vistrel;
using vistrel::test::samePixels;
using vistrel::test::ScrollingScene;
using vistrel::test::Window;

namespace {

// The seed fixes the picture: std::mt19937 gives the same sequence everywhere, so a failing case
// can be repeated. Forcing the top byte to 0xff makes every pixel opaque.
QImage randomImage(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, 0xff000000u | (rng() & 0xffffffu));
    return image;
}

// Inverts a single pixel, in column 5, of each row listed, so a row counts as different by the
// smallest possible change. The image must be at least 6 pixels wide, and a row listed twice would
// be back to its old colour. The inversion also clears the alpha byte, hence the 0xff put back.
QImage withRowsChanged(const QImage &image, const std::vector<int> &rows)
{
    QImage out = image.copy();
    for (int y : rows)
        out.setPixel(5, y, ~out.pixel(5, y) | 0xff000000u);
    return out;
}

} // namespace

TEST(StitchImages, NearlySameNeedsNineInTenOfEverySixthRow)
{
    const QImage image = randomImage(40, 120, 1); // rows 0, 6, ..., 114 are compared: 20
    // Collects the 100 rows that the comparison skips. Changing all of them at once must still
    // pass as the same picture.
    std::vector<int> between;
    for (int y = 0; y < 120; ++y) {
        if (y % 6)
            between.push_back(y);
    }
    struct Case {
        const char *name;
        QImage other;
        bool same;
    };
    // The limit lies between 18 of 20 rows alike (90%, accepted) and 17 of 20 (85%, refused). The
    // shorter image agrees in every row it has, and the ARGB32 one in every pixel, so those two
    // can only be refused for their size and format.
    const Case cases[] = {
        {"itself", image, true},
        {"2 of 20 compared rows differ", withRowsChanged(image, {0, 6}), true},
        {"3 of 20 compared rows differ", withRowsChanged(image, {0, 6, 114}), false},
        {"only rows between the compared ones differ", withRowsChanged(image, between), true},
        {"shorter", image.copy(0, 0, 40, 114), false},
        {"narrower", image.copy(0, 0, 39, 120), false},
        {"another format", image.convertToFormat(QImage::Format_ARGB32), false},
        {"null", QImage(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Asked both ways round, since the answer must not depend on which picture came first.
        EXPECT_EQ(Stitcher::nearlySame(image, c.other), c.same);
        EXPECT_EQ(Stitcher::nearlySame(c.other, image), c.same);
    }
    // Two null images agree in size and format, yet they must not pass for a settled picture.
    EXPECT_FALSE(Stitcher::nearlySame(QImage(), QImage()));
    // Two grabs with a zero fourth byte compare by their bytes as they are.
    const QImage grab = vistrel::test::withZeroFourthByte(image);
    EXPECT_TRUE(Stitcher::nearlySame(grab, vistrel::test::withZeroFourthByte(image)));
}

TEST(StitchImages, TransposeMirrorsAcrossTheMainDiagonal)
{
    // Unequal sides make a mix-up of width and height show.
    const QImage image = randomImage(300, 100, 2);
    const QColorSpace srgb(QColorSpace::SRgb);
    const QImage once = Stitcher::transpose(image, srgb);
    ASSERT_EQ(once.size(), QSize(100, 300));
    EXPECT_TRUE(samePixels(once, vistrel::test::naiveTranspose(image), 0xffffffffu));
    EXPECT_EQ(once.colorSpace(), srgb);
    // Transposing twice must give back the original, pixel for pixel.
    EXPECT_TRUE(samePixels(Stitcher::transpose(once, srgb), image, 0xffffffffu));

    // A grab with a zero fourth byte comes out opaque with its colours.
    const QImage fromGrab = Stitcher::transpose(vistrel::test::withZeroFourthByte(image), srgb);
    EXPECT_TRUE(samePixels(fromGrab, vistrel::test::naiveTranspose(image), 0xffffffffu));

    EXPECT_TRUE(Stitcher::transpose(QImage(), srgb).isNull());
}

TEST(StitchImages, TakingTheImageReleasesTheStitcher)
{
    const ScrollingScene scene(Window{320, 240, 24, 16}, 900, 7);
    struct Case {
        const char *name;
        std::vector<int> offsets;
        bool transposed;
    };
    // The scrolls of 60 and 90 rows both leave plenty of overlap in the 200 rows between the bars.
    // A single frame is a case of its own because nothing has been stitched yet.
    const Case cases[] = {
        {"stitched", {0, 60, 150}, false},
        {"stitched, transposed back", {0, 60, 150}, true},
        {"first frame only", {0}, false},
        {"first frame only, transposed back", {0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stitcher stitcher;
        for (int offset : c.offsets)
            stitcher.add(scene.frameAt(offset));
        // Made first as the reference: it must leave the stitcher's rows in place for takeImage
        // below.
        const QImage made = stitcher.makeImage();
        ASSERT_TRUE(samePixels(made, scene.expectedUpTo(c.offsets.back())));

        const QImage taken = stitcher.takeImage(c.transposed);
        EXPECT_TRUE(samePixels(taken, c.transposed ? Stitcher::transpose(made, {}) : made));
        EXPECT_FALSE(stitcher.hasFirst());
        EXPECT_EQ(stitcher.totalHeight(), 0);
        EXPECT_EQ(stitcher.bodyRows(), 0);
        EXPECT_TRUE(stitcher.makeImage().isNull());
        EXPECT_TRUE(stitcher.takeImage().isNull());
        // Like a new stitcher.
        EXPECT_EQ(stitcher.add(scene.frameAt(0)), Stitcher::Result::first());
    }
}

TEST(StitchImages, ImagesOutliveTheStitcher)
{
    const ScrollingScene scene(Window{320, 240, 24, 16}, 600, 8);
    // Declared outside the block so that the images are compared only after the stitcher is
    // destroyed.
    QImage made, tail, transposed;
    {
        Stitcher stitcher;
        stitcher.add(scene.frameAt(0));
        stitcher.add(scene.frameAt(90));
        made = stitcher.makeImage();
        tail = stitcher.tailImage(50);
        transposed = Stitcher::transpose(made, stitcher.colorSpace());
    }
    EXPECT_TRUE(samePixels(made, scene.expectedUpTo(90)));
    // The tail ends above the 16 footer rows: of the 240 + 90 = 330 rows it is rows 264 to 313.
    EXPECT_TRUE(samePixels(tail, made.copy(0, made.height() - 16 - 50, 320, 50)));
    EXPECT_TRUE(samePixels(transposed, vistrel::test::naiveTranspose(made)));
    // Images stay ordinary Qt images: painting on one leaves its copies alone.
    QImage copy = made;
    copy.fill(Qt::black);
    EXPECT_TRUE(samePixels(made, scene.expectedUpTo(90)));
}

TEST(RowStoreTest, RowsSurviveBlockBoundaries)
{
    const qsizetype rowBytes = qsizetype(1) << 20; // four rows per block
    // The skipped rows stay zero, while row r is filled with r + 1, so a wrong stride shows up as
    // a 0 among the values.
    std::vector<uchar> source(size_t(rowBytes) * 2 * 10);
    for (int r = 0; r < 10; ++r) // every other source row is skipped by the stride
        std::memset(source.data() + size_t(r) * 2 * size_t(rowBytes), r + 1, size_t(rowBytes));
    RowStore store(rowBytes);
    store.append(source.data(), rowBytes * 2, 3);
    // The second append starts in a block that already holds three rows, and runs on over the
    // boundaries at rows 4 and 8.
    store.append(source.data() + 3 * 2 * rowBytes, rowBytes * 2, 7);
    ASSERT_EQ(store.rows(), 10);

    std::vector<int> seen;
    // The end is exclusive: rows 3 to 8, which hold 4 to 9. Reading the last byte of each row also
    // checks that rows arrive whole.
    store.forEachRun(3, 9, [&](const uchar *rows, int count) {
        EXPECT_LE(count, 4);
        for (int i = 0; i < count; ++i)
            seen.push_back(rows[i * rowBytes + rowBytes - 1]);
    });
    EXPECT_EQ(seen, (std::vector<int>{4, 5, 6, 7, 8, 9}));

    std::vector<uchar> copy(size_t(rowBytes) * 8);
    store.copyRows(2, 10, copy.data(), rowBytes);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(copy[size_t(i * rowBytes)], i + 3);

    seen.clear();
    // Draining must hand over every row in order and leave the store empty.
    store.drain([&](const uchar *rows, int count) {
        for (int i = 0; i < count; ++i)
            seen.push_back(rows[i * rowBytes]);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(store.rows(), 0);
    EXPECT_TRUE(store.isEmpty());
}

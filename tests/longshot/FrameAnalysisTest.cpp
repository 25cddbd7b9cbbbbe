/*
 * Checks the fingerprints that Stitcher::makeFrame stores for the rows of an image: a hash and an
 * informative flag per row, and a colour hash, an edge hash and a contrast flag per segment.
 * Random images are compared with a slow reference, referenceOf, while hand-built rows pin single
 * thresholds on both sides. Images reach the analysis through frameOf, which uses a new Stitcher
 * each time, or through a Stitcher local to the test, so tests share no state. A change to a
 * shift, threshold or sampling step in the analysis has to be repeated in referenceOf and in the
 * expected values here.
 */
#include "longshot/Stitcher.h"

#include "PageFixture.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <random>

using namespace vistrel;
using vistrel::stitch::FnvBasis;
using vistrel::stitch::fold;

namespace {

// Segments per row. The segment vectors hold K entries for row 0, then K for row 1 and so on, so
// segment j of row y is at y * K + j.
constexpr int K = Stitcher::K;

// The fingerprints of one frame computed the plain way, straight from their definition,
// pixel by pixel: the reference for the faster analysis.
struct Reference {
    std::vector<quint64> hashes;
    std::vector<quint8> informative;
    std::vector<quint64> segColor, segEdge;
    std::vector<quint8> segInfo;
};

// Reads through pixelColor, which is slow but independent of the pixel layout. The vectors are
// filled in the same order as those of a Frame, so the tests can compare them whole.
Reference referenceOf(const QImage &image)
{
    Reference ref;
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        // The hash runs over the full row, while the segment hashes below look at every second
        // pixel only.
        quint64 hash = FnvBasis;
        const QColor first = image.pixelColor(0, y);
        bool informative = false;
        for (int x = 0; x < w; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Folding depends on order: red, green, blue, from left to right. Dropping two bits
            // makes levels 100 to 103 fold alike, while 104 differs.
            for (int channel : {c.red(), c.green(), c.blue()})
                hash = fold(hash, quint64(channel >> 2));
            // The distance is taken from the first pixel of the row, not from the neighbour, so a
            // slow gradient also counts once it is 13 levels away in one channel.
            informative = informative || std::abs(c.red() - first.red()) > 12 ||
                          std::abs(c.green() - first.green()) > 12 ||
                          std::abs(c.blue() - first.blue()) > 12;
        }
        ref.hashes.push_back(hash);
        ref.informative.push_back(informative);
        // Below 16 pixels a segment is one pixel wide, since w / 16 would be 0 and leave
        // everything to the last segment. Width 100 gives 6.
        const int sw = w < 16 ? 1 : w / 16;
        for (int j = 0; j < K; ++j) {
            const int start = j * sw;
            // The last segment takes the remainder: at width 100 it runs from 90 to 100. At width
            // 10, segment 12 starts at 12 and ends at 10, so its loop does not run and both hashes
            // stay at FnvBasis.
            const int end = j == K - 1 ? w : std::min(start + sw, w);
            quint64 color = FnvBasis, edge = FnvBasis;
            int lo = 255, hi = 0, previous = -1;
            for (int x = start; x < end; x += 2) {
                const QColor c = image.pixelColor(x, y);
                const int luma = (30 * c.red() + 59 * c.green() + 11 * c.blue()) / 100;
                lo = std::min(lo, luma);
                hi = std::max(hi, luma);
                // A previous of -1 marks the first sample, which has nothing to step from. The
                // offset is counted from the segment's start, so the same edge gives the same hash
                // in whichever segment it lies.
                if (previous >= 0 && std::abs(luma - previous) > 60)
                    edge = fold(edge, quint64(x - start));
                // Five bits per channel are packed into 15, red highest: white gives 0x7fff and
                // black 0. This is coarser than the row hash, which keeps six bits.
                color = fold(
                    color, quint64((c.red() >> 3) << 10 | (c.green() >> 3) << 5 | (c.blue() >> 3)));
                previous = luma;
            }
            ref.segColor.push_back(color);
            ref.segEdge.push_back(edge);
            ref.segInfo.push_back(start < end && hi - lo > 40);
        }
    }
    return ref;
}

// The generator is seeded, so a failing size fails again with the same pixels.
QImage noiseImage(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // Some rows uniform, some nearly uniform, most busy.
        const int kind = int(rng() % 4);
        const quint32 base = 0xff000000u | (rng() & 0xffffffu);
        for (int x = 0; x < w; ++x) {
            quint32 p = base;
            // Flipping only the two low bits moves a channel by at most 3 levels: the row hash
            // stays that of a uniform row and the row stays uninformative.
            if (kind == 1)
                p = base ^ (rng() & 0x030303u);
            else if (kind >= 2)
                p = 0xff000000u | (rng() & 0xffffffu);
            image.setPixel(x, y, p);
        }
    }
    return image;
}

// With a single row, its hash and flag are entry 0 and its segments are entries 0 to K - 1 of the
// frame's vectors.
QImage rowImage(const std::vector<QRgb> &pixels)
{
    QImage image(int(pixels.size()), 1, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, 0, pixels[size_t(x)]);
    return image;
}

Stitcher::Frame frameOf(const QImage &image)
{
    const std::optional<Stitcher::Frame> frame = Stitcher().makeFrame(image);
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(Stitcher::Frame{});
}

// The luma weights 30, 59 and 11 add up to 100, so the luma of a grey is exactly its level and
// thresholds can be written as plain differences.
QRgb grey(int level)
{
    return qRgb(level, level, level);
}

} // namespace

TEST(FrameAnalysis, FingerprintsFollowTheirDefinitionForAnyWidth)
{
    // Widths around the segment count and the four-row interleave of the row hash, and a
    // real screen width with a remainder segment.
    const int widths[] = {1, 2, 10, 15, 16, 17, 31, 100, 131, 1283};
    for (int w : widths) {
        // Heights below four, exactly four, and nine, which leaves one row over after two groups
        // of four.
        for (int h : {1, 3, 4, 9}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const QImage image = noiseImage(w, h, unsigned(w * 31 + h));
            const Stitcher::Frame frame = frameOf(image);
            const Reference ref = referenceOf(image);
            EXPECT_EQ(frame.width, w);
            EXPECT_EQ(frame.height, h);
            EXPECT_EQ(frame.hashes, ref.hashes);
            EXPECT_EQ(frame.informative, ref.informative);
            EXPECT_EQ(frame.segColor, ref.segColor);
            EXPECT_EQ(frame.segEdge, ref.segEdge);
            EXPECT_EQ(frame.segInfo, ref.segInfo);
            EXPECT_TRUE(vistrel::test::samePixels(frame.pixels, image));
            // Deterministic: the same picture gives the same frame.
            EXPECT_EQ(frameOf(image).hashes, frame.hashes);
            // The segments alone, computed again for a frame that has its pixels.
            Stitcher::Frame again = frame;
            // Emptied first, so that the comparison cannot pass on values left from makeFrame.
            again.segColor.clear();
            again.segEdge.clear();
            again.segInfo.clear();
            Stitcher::computeSegments(again);
            EXPECT_EQ(again.segColor, ref.segColor);
            EXPECT_EQ(again.segEdge, ref.segEdge);
            EXPECT_EQ(again.segInfo, ref.segInfo);
        }
    }
}

TEST(FrameAnalysis, EmptyImagesGiveNoFrame)
{
    Stitcher stitcher;
    EXPECT_FALSE(stitcher.makeFrame(QImage()).has_value());
    EXPECT_FALSE(stitcher.makeFrame(QImage(0, 10, QImage::Format_RGB32)).has_value());
    EXPECT_FALSE(stitcher.makeFrame(QImage(10, 0, QImage::Format_RGB32)).has_value());
    // A rejected image must leave no trace: the stitcher still has no first frame afterwards.
    EXPECT_EQ(stitcher.add(QImage()), Stitcher::Result::noMatch());
    EXPECT_FALSE(stitcher.hasFirst());
    EXPECT_TRUE(stitcher.lastDebug().isEmpty());
}

TEST(FrameAnalysis, RowIsInformativeFromThirteenLevelsAwayFromItsFirstPixel)
{
    struct Case {
        const char *name;
        QRgb other;    // every other pixel of the row; the first is (100, 100, 100)
        QRgb lastOnly; // the last pixel only
        bool informative;
    };
    // In the last case the end pixel is 24 levels from its neighbours but only 12 from the first
    // pixel, so the row stays uninformative. The comparison is strict: 12 is within, 13 is beyond.
    const Case cases[] = {
        {"within 12 everywhere", qRgb(112, 88, 112), qRgb(88, 112, 100), false},
        {"red 13 above", qRgb(100, 100, 100), qRgb(113, 100, 100), true},
        {"green 13 below", qRgb(100, 100, 100), qRgb(100, 87, 100), true},
        {"blue 13 above", qRgb(100, 100, 100), qRgb(100, 100, 113), true},
        {"all 12 away", qRgb(112, 112, 112), qRgb(88, 88, 88), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QRgb> pixels(40, c.other);
        // Set after the fill, because the first pixel is the one the others are measured against.
        pixels.front() = grey(100);
        pixels.back() = c.lastOnly;
        EXPECT_EQ(frameOf(rowImage(pixels)).informative.at(0), c.informative ? 1 : 0);
    }
}

TEST(FrameAnalysis, RowHashIgnoresTheTwoLowBitsAndTheFourthByte)
{
    std::vector<QRgb> base(64), lowBits(64), bitTwo(64);
    for (int x = 0; x < 64; ++x) {
        base[size_t(x)] = qRgb(x * 4, 255 - x * 4, (x * 12) & 0xfc);
        // XOR with 0 to 3 in each channel cannot carry into the third bit, so the levels change
        // but channel >> 2 does not.
        lowBits[size_t(x)] = base[size_t(x)] ^ quint32(x % 4) * 0x010101u;
        // Only the green of pixel 40 changes, from 95 to 91. Shifted by two that is 23 against 22,
        // enough for another hash.
        bitTwo[size_t(x)] = base[size_t(x)] ^ (x == 40 ? 0x000400u : 0u);
    }
    const quint64 hash = frameOf(rowImage(base)).hashes.at(0);
    EXPECT_EQ(frameOf(rowImage(lowBits)).hashes.at(0), hash);
    EXPECT_NE(frameOf(rowImage(bitTwo)).hashes.at(0), hash);

    // A grab whose fourth byte is 0 is the same picture, colours intact.
    const QImage opaque = rowImage(base);
    const Stitcher::Frame fromGrab = frameOf(vistrel::test::withZeroFourthByte(opaque));
    EXPECT_EQ(fromGrab.hashes.at(0), hash);
    EXPECT_TRUE(vistrel::test::samePixels(fromGrab.pixels, opaque, 0xffffffffu));
}

TEST(FrameAnalysis, EveryImageFormatIsReadAsOpaqueColours)
{
    const QImage page = vistrel::test::makePage(48, 20, 7);
    const Stitcher::Frame reference = frameOf(page);

    struct Case {
        const char *name;
        QImage image;
    };
    // Alpha 0 everywhere, colours kept: what a grab labelled with an alpha format holds.
    QImage argbZero = page.convertToFormat(QImage::Format_ARGB32);
    QImage premultipliedZero = page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Both formats are 32-bit words with alpha in the top byte, so one mask serves them. Clearing
    // it in the raw rows keeps the colours, which a usual conversion from premultiplied alpha 0
    // would lose.
    for (QImage *image : {&argbZero, &premultipliedZero}) {
        for (int y = 0; y < image->height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(image->scanLine(y));
            for (int x = 0; x < image->width(); ++x)
                row[x] &= 0x00ffffffu;
        }
    }
    QImage rgbaZero = page.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rgbaZero.height(); ++y) {
        uchar *row = rgbaZero.scanLine(y);
        for (int x = 0; x < rgbaZero.width(); ++x)
            row[x * 4 + 3] = 0; // bytes R, G, B, A
    }
    // The last two formats hold more than 8 bits per channel, so they also check that the way back
    // to 8 bits is exact.
    const Case cases[] = {
        {"RGB32 with fourth byte 0", vistrel::test::withZeroFourthByte(page)},
        {"ARGB32 with alpha 0", argbZero},
        {"premultiplied ARGB32 with alpha 0", premultipliedZero},
        {"RGBA8888 with alpha 0", rgbaZero},
        {"RGBX8888", page.convertToFormat(QImage::Format_RGBX8888)},
        {"RGB888", page.convertToFormat(QImage::Format_RGB888)},
        {"BGR30", page.convertToFormat(QImage::Format_BGR30)},
        {"RGBA64", page.convertToFormat(QImage::Format_RGBA64)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Stitcher::Frame frame = frameOf(c.image);
        EXPECT_TRUE(vistrel::test::samePixels(frame.pixels, page, 0xffffffffu));
        EXPECT_EQ(frame.hashes, reference.hashes);
        EXPECT_EQ(frame.segColor, reference.segColor);
    }
}

TEST(FrameAnalysis, ImagesTaggedWithAnotherColourSpaceAreConverted)
{
    const QRgb orange = qRgb(200, 120, 60);
    QImage image(16, 4, QImage::Format_RGB32);
    image.fill(orange);
    Stitcher stitcher; // sRGB

    // Untagged grabs are taken to be in the stitcher's space already.
    const Stitcher::Frame untagged = stitcher.makeFrame(image).value();
    EXPECT_EQ(untagged.pixels.pixel(3, 2), orange);
    EXPECT_EQ(untagged.pixels.colorSpace(), QColorSpace(QColorSpace::SRgb));

    // Setting the colour space only relabels the image. Its numbers stay the same, so a difference
    // in the result comes from the conversion in makeFrame.
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const Stitcher::Frame wide = stitcher.makeFrame(image).value();
    const QRgb converted = wide.pixels.pixel(3, 2);
    EXPECT_NE(converted, orange);
    EXPECT_GT(qRed(converted), qRed(orange)); // more saturated once in the smaller gamut
    EXPECT_EQ(qAlpha(converted), 255);
    EXPECT_EQ(wide.pixels.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(wide.pixels.format(), QImage::Format_RGB32);
}

TEST(FrameAnalysis, SegmentsSplitTheRowIntoSixteenWithTheRemainderLast)
{
    struct Case {
        int width;
        int j;
        int start;
        int end;
    };
    // Width 100 has segments of 6, so number 14 covers 84 to 90 and the last one 10 pixels. At
    // width 10, segments 10 to 15 are empty.
    const Case cases[] = {
        {10, 0, 0, 1},      {10, 9, 9, 10},         {10, 10, 10, 10}, {10, 15, 15, 15},
        {16, 15, 15, 16},   {31, 15, 15, 31},       {100, 0, 0, 6},   {100, 14, 84, 90},
        {100, 15, 90, 100}, {1280, 15, 1200, 1280},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " segment " << c.j);
        const stitch::SegmentSpan span = stitch::segmentSpan(c.width, c.j);
        EXPECT_EQ(span.start, c.start);
        EXPECT_EQ(span.end, std::max(c.start, c.end));
    }

    // Width 10: ten one-pixel segments sampled once, six empty ones.
    std::vector<QRgb> pixels;
    for (int x = 0; x < 10; ++x)
        pixels.push_back(x % 2 ? grey(0) : grey(255));
    const Stitcher::Frame frame = frameOf(rowImage(pixels));
    for (int j = 0; j < K; ++j) {
        SCOPED_TRACE(j);
        // Even columns are white and fold 0x7fff, odd ones black and fold 0. An empty segment
        // folds nothing and keeps the basis.
        const quint64 expectedColor = j < 10 ? fold(FnvBasis, j % 2 ? 0u : 0x7fffu) : FnvBasis;
        EXPECT_EQ(frame.segColor[size_t(j)], expectedColor);
        // One sample per segment has no predecessor and equal minimum and maximum, so the strong
        // black and white steps between segments give neither an edge nor contrast.
        EXPECT_EQ(frame.segEdge[size_t(j)], FnvBasis);
        EXPECT_EQ(frame.segInfo[size_t(j)], 0);
    }
}

TEST(FrameAnalysis, SegmentEdgesNeedALumaStepAboveSixtyAndContrastAboveForty)
{
    // Width 64: four columns per segment, sampled at columns 0 and 2 of each.
    struct Case {
        int first;
        int second;
        bool edge;
        bool informative;
    };
    // Both limits are strict and work in either direction: 100 to 160 is a step of 60 and no edge,
    // 161 is one; 100 to 140 is no contrast, 141 is.
    const Case cases[] = {
        {100, 160, false, true}, {100, 161, true, true},   {161, 100, true, true},
        {160, 100, false, true}, {100, 140, false, false}, {100, 141, false, true},
        {141, 100, false, true}, {0, 255, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        std::vector<QRgb> pixels(64, grey(c.first));
        // Column 1 (never sampled) is wild; column 2 is the second sample.
        pixels[1] = grey(255 - c.first);
        pixels[2] = pixels[3] = grey(c.second);
        const Stitcher::Frame frame = frameOf(rowImage(pixels));
        // The edge is recorded as the offset of the sample where the step ends, here column 2 of
        // segment 0.
        EXPECT_EQ(frame.segEdge[0], c.edge ? fold(FnvBasis, 2) : FnvBasis);
        EXPECT_EQ(frame.segInfo[0], c.informative ? 1 : 0);
        // Segment 1 starts at column 4 and is uniform, so the contrast of segment 0 must not leak
        // into it.
        EXPECT_EQ(frame.segInfo[1], 0);
    }
}

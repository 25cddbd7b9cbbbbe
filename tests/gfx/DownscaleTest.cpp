// Scaling down by area averaging, beside Qt's smooth scaling.
#include "gfx/Downscale.h"

#include <QColorSpace>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace vistrel::gfx;

namespace {

// Shading with some noise, as a page's worth of screen detail.
QImage detail(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(random.bounded(24));
            image.setPixel(x, y,
                           qRgba((x * 3 + n) & 255, (y * 5 + n) & 255, ((x + y) + n) & 255,
                                 format == QImage::Format_RGB32 ? 255 : 60 + (x + y) % 190));
        }
    }
    return image.convertToFormat(format);
}

// The largest difference of one channel between two images of one size and format.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i)
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

} // namespace

TEST(Downscale, EachPixelIsTheMeanOfWhatItCovers)
{
    // 3 × 2 source pixels onto 2 × 1: each result pixel covers one and a half columns.
    QImage image(3, 2, QImage::Format_RGB32);
    const int values[2][3] = {{0, 90, 240}, {30, 150, 60}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(values[y][x], 255 - values[y][x], 7));
    }
    const QImage out = scaledDown(image, QSize(2, 1));
    ASSERT_EQ(out.size(), QSize(2, 1));
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    // Left: (0 + 30) / 2 whole, (90 + 150) / 2 half: (15 + 120 / 2) / 1.5 = 50.
    // Right: (90 + 150) / 2 half, (240 + 60) / 2 whole: (60 + 150) / 1.5 = 140.
    EXPECT_EQ(qRed(out.pixel(0, 0)), 50);
    EXPECT_EQ(qRed(out.pixel(1, 0)), 140);
    EXPECT_EQ(qGreen(out.pixel(0, 0)), 205);
    EXPECT_EQ(qBlue(out.pixel(1, 0)), 7);
    EXPECT_EQ(qAlpha(out.pixel(1, 0)), 255);
}

// (The rows are shared out over the work pool, as the tests set the painting helpers up.)
TEST(Downscale, LooksAsQtsSmoothScalingDown)
{
    struct Case {
        QImage::Format format;
        QSize from;
        QSize to;
    };
    const Case cases[] = {
        {QImage::Format_RGB32, {640, 4000}, {288, 1800}},             // a tall capture, shown
        {QImage::Format_RGB32, {1280, 900}, {260, 183}},              // the preview's scale
        {QImage::Format_RGB32, {301, 203}, {300, 101}},               // barely, and by half
        {QImage::Format_ARGB32_Premultiplied, {400, 300}, {123, 77}}, // translucent
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width() << "x" << c.from.height() << " to "
                                        << c.to.width() << "x" << c.to.height());
        QImage image = detail(c.from, c.format);
        image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        image.setDevicePixelRatio(2);
        const QImage out = scaledDown(image, c.to);
        ASSERT_EQ(out.size(), c.to);
        EXPECT_EQ(out.format(), c.format);
        EXPECT_EQ(out.colorSpace(), image.colorSpace());
        EXPECT_EQ(out.devicePixelRatio(), 2);
        const QImage qt = image.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(largestDifference(out, qt.convertToFormat(c.format)), 6);
        if (c.format == QImage::Format_ARGB32_Premultiplied) {
            // Still premultiplied: no channel above its alpha.
            for (int y = 0; y < out.height(); ++y) {
                for (int x = 0; x < out.width(); ++x) {
                    const QRgb p = out.pixel(x, y);
                    ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p));
                }
            }
        }
    }
}

TEST(Downscale, OtherFormatsAndLargerSizesAreLeftToQt)
{
    const QImage grey =
        detail({80, 60}, QImage::Format_RGB32).convertToFormat(QImage::Format_Grayscale8);
    const QImage small = scaledDown(grey, {40, 30});
    EXPECT_EQ(small.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(small.size(), QSize(40, 30));
    const QImage image = detail({80, 60}, QImage::Format_RGB32);
    EXPECT_EQ(scaledDown(image, {160, 30}).size(), QSize(160, 30));
    EXPECT_EQ(scaledDown(image, image.size()).constBits(), image.constBits()) << "not copied";
    EXPECT_TRUE(scaledDown(image, {0, 30}).isNull());
    EXPECT_TRUE(scaledDown(QImage(), {10, 10}).isNull());
}

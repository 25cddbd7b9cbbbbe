#include "gfx/Pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vistrel::gfx;

TEST(GfxMosaic, CellsAreAnchoredAtTheBottomLeftAndTakeTheMeanColour)
{
    // 25 × 25 pixels with every pixel different: cells of 10 start at the bottom-left
    // corner, so the rows of cells are y 15…24, 5…14 and the partial 0…4; the columns
    // x 0…9, 10…19 and the partial 20…24.
    QImage source(25, 25, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x)
            source.setPixel(x, y, qRgb(x * 10, y * 10, 100));
    const QImage mosaic = pixellate(source, 10);
    ASSERT_EQ(mosaic.size(), source.size());

    struct Cell {
        int left, top, right, bottom; // inclusive
    };
    const Cell cells[] = {{0, 15, 9, 24}, {10, 15, 19, 24}, {20, 15, 24, 24},
                          {0, 5, 9, 14},  {20, 0, 24, 4},   {0, 0, 9, 4}};
    for (const Cell &c : cells) {
        const QRgb first = mosaic.pixel(c.left, c.top);
        for (int y = c.top; y <= c.bottom; ++y)
            for (int x = c.left; x <= c.right; ++x)
                ASSERT_EQ(mosaic.pixel(x, y), first) << x << "," << y;
        // The mean of x·10 over the cell's columns, of y·10 over its rows.
        EXPECT_NEAR(qRed(first), (c.left + c.right) * 5, 1);
        EXPECT_NEAR(qGreen(first), (c.top + c.bottom) * 5, 1);
        EXPECT_EQ(qBlue(first), 100);
    }
    EXPECT_NE(mosaic.pixel(9, 20), mosaic.pixel(10, 20));
    EXPECT_NE(mosaic.pixel(3, 14), mosaic.pixel(3, 15));
    EXPECT_NE(mosaic.pixel(3, 4), mosaic.pixel(3, 5));
}

TEST(GfxMosaic, DegenerateCellSizesStayUsable)
{
    QImage source(3, 2, QImage::Format_RGB32);
    source.fill(qRgb(10, 20, 30));
    source.setPixel(1, 1, qRgb(200, 0, 0));
    // A cell below one pixel counts as one: the copy equals the source.
    EXPECT_EQ(pixellate(source, 0).convertToFormat(QImage::Format_RGB32), source);
    // One cell larger than the image covers it all with the mean.
    const QImage one = pixellate(source, 100);
    EXPECT_EQ(one.pixel(0, 0), one.pixel(2, 1));
    EXPECT_EQ(qRed(one.pixel(0, 0)), (5 * 10 + 200 + 3) / 6);
}

TEST(GfxShadowImage, BlurSpreadsAlphaAndKeepsItsTotal)
{
    QImage shape(41, 41, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    for (int y = 15; y <= 25; ++y)
        for (int x = 15; x <= 25; ++x)
            shape.setPixel(x, y, qRgba(0, 0, 0, 255));
    const QImage soft = shadowImage(shape, 3, QColor(255, 0, 0, 128));
    long before = 0;
    long after = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            before += qAlpha(shape.pixel(x, y));
            after += qAlpha(soft.pixel(x, y));
        }
    // Tinted with half-transparent red: half the coverage, spread beyond the square.
    EXPECT_NEAR(double(after), before / 2.0, before * 0.03);
    EXPECT_GT(qAlpha(soft.pixel(12, 20)), 0);
    EXPECT_LT(qAlpha(soft.pixel(20, 20)), 129);
    EXPECT_EQ(qAlpha(soft.pixel(0, 0)), 0);
    const QRgb centre = soft.pixel(20, 20);
    EXPECT_EQ(qRed(centre), qAlpha(centre)); // premultiplied red
    EXPECT_EQ(qGreen(centre), 0);
    // An alpha-only shape casts the same shadow.
    EXPECT_EQ(shadowImage(shape.convertToFormat(QImage::Format_Alpha8), 3, QColor(255, 0, 0, 128)),
              soft);
}

namespace {

struct Plane {
    int w = 0, h = 0;
    std::vector<double> values;
    double at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.0 : values[size_t(y * w + x)];
    }
};

// One blur pass along x (dx = 1) or y (dy = 1), done the plain way: every output is the
// weighted sum of its neighbours, in doubles, values outside the plane counting as 0.
Plane convolve(const Plane &in, const std::vector<double> &taps, int dx, int dy)
{
    const int reach = int(taps.size() / 2);
    Plane out{in.w, in.h, std::vector<double>(in.values.size())};
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            double sum = 0;
            for (int i = -reach; i <= reach; ++i)
                sum += taps[size_t(i + reach)] * in.at(x + i * dx, y + i * dy);
            out.values[size_t(y * in.w + x)] = sum;
        }
    return out;
}

Plane boxCascade(Plane plane, const std::array<int, 3> &radii)
{
    for (int axis = 0; axis < 2; ++axis)
        for (int r : radii)
            plane = convolve(plane, std::vector<double>(size_t(2 * r + 1), 1.0 / (2 * r + 1)),
                             axis == 0, axis == 1);
    return plane;
}

Plane gaussian(Plane plane, double sigma)
{
    const int reach = int(std::ceil(4 * sigma));
    std::vector<double> taps;
    double total = 0;
    for (int i = -reach; i <= reach; ++i)
        total += taps.emplace_back(std::exp(-i * i / (2 * sigma * sigma)));
    for (double &t : taps)
        t /= total;
    return convolve(convolve(plane, taps, 1, 0), taps, 0, 1);
}

// Hard-edged squares and a ring over faint texture on the left, two large solid blocks on
// the right, all kept `margin` pixels clear of the edges as shadow shapes are.
std::vector<uchar> shapes(int w, int h, int margin)
{
    std::vector<uchar> plane(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= margin && y >= margin && x < w - margin && y < h - margin;
            const bool left = x < w / 2;
            const bool square = inside && left && (x / 23 + y / 17) % 3 == 0;
            const bool ring = inside && std::abs(std::hypot(x - w / 4.0, y - h / 2.0) - 15) < 4;
            const bool block = inside && !left && y > h / 5;
            plane[size_t(y * w + x)] = block    ? (y < h / 2 ? 255 : 120)
                                       : square ? 255
                                       : ring   ? 180
                                       : left   ? uchar((x * 7 + y * 3) % 9)
                                                : 0;
        }
    return plane;
}

struct BlurCase {
    int w, h;
    double sigma;
};

// Planes narrower and wider than the blur and than the strips the columns are blurred in,
// odd sizes, planes large enough to be shared out between threads, and solid blocks wide
// and tall enough for the blur to pass over their insides.
const BlurCase blurCases[] = {{41, 41, 3},    {301, 37, 2},   {9, 7, 10},     {700, 460, 6},
                              {64, 900, 0.8}, {130, 129, 40}, {620, 330, 12}, {200, 1100, 1.5}};

} // namespace

TEST(GfxBlur, IsThreeBoxPassesAlongEachAxis)
{
    for (const BlurCase &c : blurCases) {
        std::vector<uchar> plane = shapes(c.w, c.h, 0);
        const Plane expected =
            boxCascade({c.w, c.h, {plane.begin(), plane.end()}}, gaussianBoxRadii(c.sigma));
        blurPlane(plane.data(), c.w, c.h, c.w, c.sigma);
        double worst = 0;
        for (size_t i = 0; i < plane.size(); ++i)
            worst = std::max(worst, std::abs(plane[i] - expected.values[i]));
        // Only rounding to whole values after each pass sets them apart.
        EXPECT_LE(worst, 1.5) << c.w << " x " << c.h << ", sigma " << c.sigma;
    }
}

TEST(GfxBlur, ApproximatesAGaussianOfTheGivenSigma)
{
    for (const BlurCase &c : blurCases) {
        if (c.sigma < 2 || c.w < 8 * c.sigma || c.h < 8 * c.sigma)
            continue; // too few pixels for the boxes to take a Gaussian's shape
        const int margin = int(std::ceil(3 * c.sigma)) + 2;
        std::vector<uchar> plane = shapes(c.w, c.h, margin);
        const Plane expected = gaussian({c.w, c.h, {plane.begin(), plane.end()}}, c.sigma);
        blurPlane(plane.data(), c.w, c.h, c.w, c.sigma);
        double worst = 0;
        double total = 0;
        for (size_t i = 0; i < plane.size(); ++i) {
            const double error = std::abs(plane[i] - expected.values[i]);
            worst = std::max(worst, error);
            total += error;
        }
        EXPECT_LE(worst, 12) << c.w << " x " << c.h << ", sigma " << c.sigma;
        EXPECT_LE(total / double(plane.size()), 1.5) << c.w << " x " << c.h;
    }
}

TEST(GfxBlur, TinySigmasAndEmptyPlanesChangeNothing)
{
    std::vector<uchar> plane = shapes(30, 20, 0);
    const std::vector<uchar> before = plane;
    blurPlane(plane.data(), 30, 20, 30, 0.2);
    EXPECT_EQ(plane, before);
    EXPECT_EQ(gaussianBoxRadii(0.2), (std::array<int, 3>{0, 0, 0}));
    blurPlane(plane.data(), 0, 20, 30, 5);
    blurPlane(plane.data(), 30, 0, 30, 5);
    EXPECT_EQ(plane, before);
}

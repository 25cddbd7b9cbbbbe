#include "gfx/Pixels.h"

#include <gtest/gtest.h>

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
}

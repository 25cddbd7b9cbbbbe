#include "overlay/FinalRender.h"
#include "overlay/Presentation.h"
#include "support/ColorAsserts.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// A screenshot of noise: any shift or flip of the crop shows at once.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(size.width() * 31 + size.height());
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

FinalRenderInput input(QSizeF bounds, qreal scale, const QRectF &selection)
{
    FinalRenderInput in;
    in.bounds = bounds;
    in.scale = scale;
    in.screenshot = noise(QSize(int(bounds.width() * scale), int(bounds.height() * scale)));
    in.selection = selection;
    return in;
}

// Whether two images hold the same opaque colours, whatever their formats and colour spaces.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

} // namespace

TEST(FinalRender, APlainCropIsTheScreenshotPixelForPixel)
{
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        FinalRenderInput in = input({300, 200}, scale, QRectF(10, 20, 30, 40));
        // Without effects the corner and shadow settings do not apply.
        in.corner = 12;
        in.shadowOn = true;
        const std::optional<QImage> out = renderFinal(in);
        ASSERT_TRUE(out);
        // y-up 20…60 of a 200-point view are rows 140…180 from the top.
        const QImage expected =
            in.screenshot.copy(int(10 * scale), int(140 * scale), int(30 * scale), int(40 * scale));
        EXPECT_TRUE(samePixels(*out, expected));
        EXPECT_EQ(out->pixelColor(0, 0).alpha(), 255);
    }
}

TEST(FinalRender, AnnotationsLandWhereTheyWereDrawn)
{
    FinalRenderInput in = input({200, 200}, 1, QRectF(0, 0, 100, 100));
    const AnnotationRef box = Annotation::make(Tool::rect, QColor(255, 0, 0), 2);
    box->points = {{10, 10}, {30, 30}};
    box->fill = 2;
    in.annotations = {box};
    const std::optional<QImage> out = renderFinal(in);
    ASSERT_TRUE(out);
    // Points 10…30 up from the bottom are rows 70…90 of the 100-row image.
    EXPECT_TRUE(colorNear(out->pixelColor(20, 80), QColor(255, 0, 0)));
    EXPECT_EQ(out->pixelColor(20, 20), in.screenshot.pixelColor(20, 120));
}

TEST(FinalRender, RoundedCornersAreTransparentAndAntialiased)
{
    // 120 × 60 points at scale 2 with corner 40: limited to 30 points (half the short side).
    FinalRenderInput in = input({400, 300}, 2, QRectF(100, 100, 120, 60));
    in.effects = true;
    in.corner = 40;
    const std::optional<FinalGeometry> g = finalGeometry(in);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->radius, 30);
    EXPECT_EQ(g->margin, 0);
    const std::optional<QImage> out = renderFinal(in);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), QSize(240, 120));
    EXPECT_EQ(out->pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(out->pixelColor(239, 119).alpha(), 0);
    EXPECT_EQ(out->pixelColor(12, 12).alpha(), 0);   // outside the 60-pixel arc
    EXPECT_EQ(out->pixelColor(30, 30).alpha(), 255); // inside it
    EXPECT_EQ(out->pixelColor(120, 60), in.screenshot.pixelColor(320, 340));
    int partial = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const int a = out->pixelColor(x, y).alpha();
            partial += a > 0 && a < 255;
        }
    EXPECT_GT(partial, 20) << "the arc's edge should be smooth";
}

TEST(FinalRender, TheShadowLivesInATransparentMarginBelowTheImage)
{
    FinalRenderInput in = input({400, 300}, 1, QRectF(100, 100, 120, 60));
    in.effects = true;
    in.shadowOn = true;
    in.shadowSize = 18;
    in.shadowColor = QColor(0, 0, 0);
    const std::optional<FinalGeometry> g = finalGeometry(in);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->margin, 29); // ceil(1.6 × 18)
    const std::optional<QImage> out = renderFinal(in);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), QSize(178, 118));

    // The selection itself, unchanged, inside the margin.
    EXPECT_TRUE(samePixels(out->copy(29, 29, 120, 60), in.screenshot.copy(100, 140, 120, 60)));
    EXPECT_EQ(out->pixelColor(0, 0).alpha(), 0);
    // Shadow right under the image, darker below than above (offset downwards).
    const int below = out->pixelColor(89, 29 + 60 + 4).alpha();
    const int above = out->pixelColor(89, 29 - 5).alpha();
    EXPECT_GT(below, 20);
    EXPECT_GT(below, above);
    EXPECT_LE(below, int(0.45 * 255) + 2);
    const QColor shade = out->pixelColor(89, 29 + 60 + 4);
    EXPECT_LT(shade.red() + shade.green() + shade.blue(), 30);
}

TEST(FinalRender, NothingForMissingOrTinySelections)
{
    FinalRenderInput in = input({100, 100}, 1, QRectF(10, 10, 0.5, 40));
    EXPECT_FALSE(renderFinal(in));
    in.selection = std::nullopt;
    EXPECT_FALSE(renderFinal(in));
    in.selection = QRectF(10, 10, 1e12, 1e12);
    EXPECT_FALSE(finalGeometry(in));
}

namespace {

// An opened image as the overlay of a 1280 × 800 point screen of scale 1 shows it.
FinalRenderInput opened(const QImage &image, const QRectF &selection)
{
    FinalRenderInput in;
    in.bounds = {1280, 800};
    in.scale = 1;
    const std::optional<OpenedImageLayout> layout =
        openedImageLayout(in.bounds, in.scale, image.size());
    if (layout) {
        in.screenshot = makeOpenedImageCanvas(image, *layout, in.scale);
        in.opened = PlacedImage{image, layout->imageRect};
    }
    in.canvas = openedImageBackdrop();
    in.selection = selection;
    return in;
}

// 1920 × 1080 pixels are shown as 1056 × 594 points at (112, 133).
const QRectF photoRect(112, 133, 1056, 594);

} // namespace

TEST(OpenedImageResult, CornersFollowTheViewAndTheShadowKeepsItsScreenSize)
{
    QImage white(1920, 1080, QImage::Format_RGB32);
    white.fill(Qt::white);
    FinalRenderInput in = opened(white, photoRect);
    in.effects = true;
    in.corner = 11; // 20 pixels of the image
    in.shadowOn = true;
    in.shadowSize = 18;
    const std::optional<FinalGeometry> g = finalGeometry(in);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->marginPixels, 29);
    const std::optional<QImage> out = renderFinal(in);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), QSize(1920 + 58, 1080 + 58));
    EXPECT_EQ(out->pixelColor(29 + 960, 29 + 540), QColor(Qt::white));
    EXPECT_EQ(out->pixelColor(29 + 19, 29 + 540), QColor(Qt::white));
    // Outside the 20-pixel arc of the corner, inside it a little further in.
    EXPECT_LT(out->pixelColor(29 + 3, 29 + 3).alpha(), 128);
    EXPECT_EQ(out->pixelColor(29 + 10, 29 + 10).alpha(), 255);
    // The shadow below the image, within the margin.
    EXPECT_GT(out->pixelColor(29 + 960, 29 + 1080 + 4).alpha(), 20);
}

TEST(OpenedImageResult, MosaicCellsAreAsLargeAsTheViewShowsThem)
{
    const QImage image = noise({1920, 1080});
    FinalRenderInput in = opened(image, photoRect);
    const AnnotationRef stroke = Annotation::make(Tool::mosaic, Qt::black, 60);
    stroke->points = {{300, 430}, {900, 430}};
    in.annotations = {stroke};
    const std::optional<QImage> out = renderFinal(in);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), image.size());
    // Row 540 runs through the stroke from x = 342 to 1433; cells are 18 pixels wide
    // (10 points at 1920 / 1056 pixels to the point).
    int changes = 0;
    for (int x = 400; x < 1400; ++x)
        changes += out->pixel(x, 540) != out->pixel(x + 1, 540);
    EXPECT_GE(changes, 1000 / 18 - 2);
    EXPECT_LE(changes, 1000 / 18 + 2);
    // Off the stroke the image is untouched.
    EXPECT_EQ(out->pixel(100, 100), image.pixel(100, 100));
}

TEST(OpenedImageResult, ASelectionFarBeyondAHugeImageIsMadeSmallerAsAWhole)
{
    // A 1280 × 30,000 scrolling capture is shown 25 points wide: the whole screen at its
    // scale would be 65,000 × 40,000 pixels.
    FinalRenderInput in;
    in.bounds = {1280, 800};
    in.opened = PlacedImage{QImage(1280, 30000, QImage::Format_RGB32), QRectF()};
    const std::optional<OpenedImageLayout> layout = openedImageLayout(in.bounds, 1, {1280, 30000});
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->imageRect.size(), QSizeF(25, 594));
    in.opened->rect = layout->imageRect;
    in.selection = QRectF(0, 0, 1280, 800);
    const std::optional<FinalGeometry> g = finalGeometry(in);
    ASSERT_TRUE(g);
    const qint64 pixels = qint64(g->pixels.width()) * g->pixels.height();
    EXPECT_LE(pixels, kLargestFinalPixels);
    EXPECT_GT(pixels, kLargestFinalPixels * 9 / 10);
    // Both ways at the image's scale, made smaller by the same factor.
    EXPECT_NEAR(qreal(g->pixels.width()) / g->pixels.height(),
                (1280 * 1280.0 / 25) / (800 * 30000.0 / 594), 0.01);
    // The image alone keeps its pixels.
    in.selection = layout->imageRect;
    const std::optional<FinalGeometry> own = finalGeometry(in);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pixels, QSize(1280, 30000));
    EXPECT_EQ(own->grid, QRect(0, 0, 1280, 30000));
}

// The largest image the program opens (8192 × 60,000, a scrolling capture's longest) keeps
// its own pixels with the shadow: the margin does not count against the limit. Only the
// numbers are worked out here; the bitmap is never made.
TEST(OpenedImageResult, TheLargestImageKeepsItsPixelsUnderTheShadow)
{
    static const uchar nothing[4] = {};
    // An image header that claims the size without its pixels (never read).
    const QImage huge(nothing, 8192, 60000, 8192 * 4, QImage::Format_RGB32);
    FinalRenderInput in;
    in.bounds = {1280, 800};
    const std::optional<OpenedImageLayout> layout = openedImageLayout(in.bounds, 1, huge.size());
    ASSERT_TRUE(layout);
    in.opened = PlacedImage{huge, layout->imageRect};
    in.selection = layout->imageRect;
    in.effects = true;
    in.corner = 8;
    for (const bool shadow : {false, true}) {
        SCOPED_TRACE(shadow ? "with the shadow" : "without");
        in.shadowOn = shadow;
        const std::optional<FinalGeometry> g = finalGeometry(in);
        ASSERT_TRUE(g);
        EXPECT_FALSE(g->reduced);
        EXPECT_EQ(g->grid, QRect(0, 0, 8192, 60000));
        const int m = shadow ? 29 : 0;
        EXPECT_EQ(g->pixels, QSize(8192 + 2 * m, 60000 + 2 * m));
        EXPECT_LE(qint64(g->pixels.width()) * g->pixels.height(), kLargestBitmapPixels);
    }
}

// A selection that would need more pixels than the limit is made smaller as a whole, and
// says so; the image alone keeps its pixels, shadow or not.
TEST(OpenedImageResult, ASelectionAboveTheLimitIsMadeSmallerAndSaysSo)
{
    const QImage image = noise({800, 600});
    FinalRenderInput in = opened(image, QRectF(0, 0, 1280, 800));
    in.largestPixels = 800 * 600;
    in.effects = true;
    in.shadowOn = true;
    const std::optional<FinalGeometry> g = finalGeometry(in);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->reduced);
    EXPECT_LE(qint64(g->grid.width()) * g->grid.height(), in.largestPixels);
    EXPECT_GT(qint64(g->grid.width()) * g->grid.height(), in.largestPixels * 9 / 10);
    const std::optional<QImage> out = renderFinal(in);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), g->pixels);

    in.selection = in.opened->rect;
    const std::optional<FinalGeometry> own = finalGeometry(in);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->reduced);
    EXPECT_EQ(own->grid, QRect(0, 0, 800, 600));
    EXPECT_EQ(own->pixels, QSize(800 + 58, 600 + 58));
}

// The shadow of a huge result is laid in place from a coarser mask: it looks like the one
// drawn the finer way on a second bitmap, and leaves the picture itself alone.
TEST(FinalRender, TheLeanShadowLooksLikeTheFineOne)
{
    struct Case {
        const char *name;
        FinalRenderInput in;
    };
    QImage photo = noise({900, 500});
    std::vector<Case> cases;
    for (const qreal scale : {1.0, 2.0}) {
        FinalRenderInput in = input({400, 300}, scale, QRectF(100, 80, 150, 90));
        in.corner = 12;
        cases.push_back({scale == 1 ? "screen at scale 1" : "screen at scale 2", in});
    }
    FinalRenderInput shown = opened(photo, QRectF(0, 0, 1280, 800));
    shown.selection = shown.opened->rect.adjusted(40, 40, -40, -40);
    shown.corner = 20;
    cases.push_back({"opened image", shown});
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.in.effects = true;
        c.in.shadowOn = true;
        c.in.shadowSize = 18;
        c.in.shadowColor = QColor(20, 30, 60);
        const std::optional<QImage> fine = renderFinal(c.in);
        c.in.leanShadowFrom = 0;
        const std::optional<QImage> lean = renderFinal(c.in);
        ASSERT_TRUE(fine && lean);
        ASSERT_EQ(lean->size(), fine->size());
        const QImage a = fine->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage b = lean->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        qint64 sumA = 0;
        qint64 sumB = 0;
        int opaqueChanged = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                if (qAlpha(ra[x]) == 255)
                    opaqueChanged += ra[x] != rb[x];
                worst = std::max({worst, std::abs(qAlpha(ra[x]) - qAlpha(rb[x])),
                                  std::abs(qRed(ra[x]) - qRed(rb[x])),
                                  std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
                sumA += qAlpha(ra[x]);
                sumB += qAlpha(rb[x]);
            }
        }
        EXPECT_EQ(opaqueChanged, 0);
        EXPECT_LE(worst, 8);
        EXPECT_NEAR(double(sumB) / double(sumA), 1.0, 0.01);
    }
}

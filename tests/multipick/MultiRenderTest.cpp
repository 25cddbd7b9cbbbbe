#include "multipick/MultiRender.h"

#include "core/Localization.h"

#include <QColorSpace>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// A noisy screenshot of a 400 × 300 point display at a scale.
QImage screenshot(qreal scale)
{
    QImage image(QSize(int(400 * scale), int(300 * scale)), QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
    image.setColorSpace(QColorSpace::DisplayP3);
    return image;
}

MultiRenderInput input(qreal scale, QList<QRectF> windows, QList<int> picked)
{
    MultiRenderInput in;
    in.screenshot = screenshot(scale);
    in.scale = scale;
    in.bounds = QSizeF(400, 300);
    in.windowRects = std::move(windows);
    in.picked = std::move(picked);
    return in;
}

// The colour of a view point (origin bottom left) in an image of a canvas.
QColor at(const QImage &image, const QRectF &canvas, qreal scale, QPointF p)
{
    const int x = int((p.x() - canvas.x()) * scale);
    const int y = int((canvas.bottom() - p.y()) * scale);
    return image.pixelColor(x, y);
}

QColor shot(const QImage &shotImage, qreal scale, QPointF p)
{
    return shotImage.pixelColor(int(p.x() * scale), int((300 - p.y()) * scale));
}

} // namespace

TEST(MultiRenderTest, TheCanvasIsThePickedWindowsWithAFortyPointMargin)
{
    struct Case {
        const char *name;
        QList<QRectF> windows;
        QList<int> picked;
        bool desktop;
        qreal scale;
        QRectF canvas;
        QSize pixels;
    };
    const QList<QRectF> two{QRectF(100, 100, 100, 80), QRectF(220, 60, 60, 50)};
    const Case cases[] = {
        {"one", two, {0}, false, 1, QRectF(60, 60, 180, 160), QSize(180, 160)},
        {"union of both", two, {1, 0}, false, 1, QRectF(60, 20, 260, 200), QSize(260, 200)},
        {"scale 2", two, {0}, false, 2, QRectF(60, 60, 180, 160), QSize(360, 320)},
        // At the display's edge the margin still reaches out without the desktop picture,
        {"edge",
         {QRectF(0, 250, 100, 50)},
         {0},
         false,
         1,
         QRectF(-40, 210, 180, 130),
         QSize(180, 130)},
        // and is cut at the edge with it.
        {"edge on desktop",
         {QRectF(0, 250, 100, 50)},
         {0},
         true,
         1,
         QRectF(0, 210, 140, 90),
         QSize(140, 90)},
        {"half pixels round away",
         {QRectF(10, 10, 11, 11)},
         {0},
         false,
         1.5,
         QRectF(-30, -30, 91, 91),
         QSize(137, 137)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MultiRenderInput in = input(c.scale, c.windows, c.picked);
        in.onDesktop = c.desktop;
        const std::optional<MultiCanvas> canvas = multiCanvas(in);
        ASSERT_TRUE(canvas);
        EXPECT_EQ(canvas->rect, c.canvas);
        EXPECT_EQ(canvas->pixels, c.pixels);
        const std::optional<QImage> image = renderMulti(in);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.pixels);
    }

    EXPECT_FALSE(renderMulti(input(1, two, {})));
    EXPECT_FALSE(renderMulti(input(1, two, {5}))); // no such window
    MultiRenderInput absurd = input(1, {QRectF(0, 0, 1e12, 10)}, {0});
    EXPECT_FALSE(renderMulti(absurd));
    MultiRenderInput noScreenshot = input(1, two, {0});
    noScreenshot.screenshot = QImage();
    EXPECT_FALSE(renderMulti(noScreenshot));
}

TEST(MultiRenderTest, WindowsShowTheirScreenPixelsFrontMostOnTopOnATransparentCanvas)
{
    // Window 0 is in front of window 1 and overlaps its top part.
    const QList<QRectF> windows{QRectF(100, 120, 120, 80), QRectF(60, 40, 200, 120)};
    for (const QList<int> &picked : {QList<int>{0, 1}, QList<int>{1, 0}}) {
        SCOPED_TRACE(picked.first());
        const MultiRenderInput in = input(1, windows, picked);
        const std::optional<QImage> image = renderMulti(in);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        const QRectF canvas = multiCanvas(in)->rect;

        // Inside either window, away from the corners: the screenshot itself.
        for (const QPointF p : {QPointF(160, 160), QPointF(80, 60), QPointF(240, 100)})
            EXPECT_EQ(at(*image, canvas, 1, p), shot(in.screenshot, 1, p)) << p.x() << "," << p.y();
        // The front window's shadow falls on the back window just below the front one, so
        // the front window was drawn last.
        const QPointF under(160, 115);
        const QColor drawn = at(*image, canvas, 1, under);
        const QColor screen = shot(in.screenshot, 1, under);
        EXPECT_LT(drawn.red() + drawn.green() + drawn.blue(),
                  screen.red() + screen.green() + screen.blue());
        // Far outside the windows and their shadows: transparent.
        EXPECT_EQ(at(*image, canvas, 1, QPointF(canvas.x() + 1, canvas.bottom() - 1)).alpha(), 0);
        // A rounded corner: the window's own corner pixel is left out.
        EXPECT_LT(at(*image, canvas, 1, QPointF(60.5, 159.5)).alpha(), 255);
    }
    EXPECT_EQ(multiDrawOrder({0, 3, 1}), (QList<int>{3, 1, 0}));
}

TEST(MultiRenderTest, TheDesktopPictureFillsTheDisplayKeepingItsAspect)
{
    // A 200 × 100 picture on a 400 × 300 display is scaled by 3 to 600 × 300, centred.
    EXPECT_EQ(desktopPictureRect(QSizeF(400, 300), QSize(200, 100)), QRectF(-100, 0, 600, 300));
    EXPECT_EQ(desktopPictureRect(QSizeF(400, 300), QSize(100, 300)), QRectF(0, -450, 400, 1200));
    EXPECT_TRUE(desktopPictureRect(QSizeF(400, 300), QSize()).isNull());

    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    MultiRenderInput in = input(1, {QRectF(100, 100, 100, 80)}, {0});
    in.onDesktop = true;
    in.desktopPicture = picture;
    const std::optional<QImage> image = renderMulti(in);
    ASSERT_TRUE(image);
    const QRectF canvas = multiCanvas(in)->rect;
    EXPECT_EQ(at(*image, canvas, 1, QPointF(65, 215)), QColor(10, 200, 30));
    EXPECT_EQ(at(*image, canvas, 1, QPointF(150, 140)), shot(in.screenshot, 1, QPointF(150, 140)));

    // Chosen but unreadable: transparent under the windows.
    in.desktopPicture = QImage();
    const std::optional<QImage> bare = renderMulti(in);
    ASSERT_TRUE(bare);
    EXPECT_EQ(at(*bare, canvas, 1, QPointF(65, 215)).alpha(), 0);
}

TEST(MultiRenderTest, TheBarCountsAndAPinSitsOnThePointer)
{
    EXPECT_EQ(multiLabelText(2, false),
              LF(QStringLiteral("已选 %@ 个窗口"), {QStringLiteral("2")}) +
                  L(QStringLiteral("  ·  Shift+点击继续选")));
    EXPECT_TRUE(multiLabelText(1, true).contains(L(QStringLiteral(" + 桌面壁纸做底"))));
    EXPECT_EQ(multiPinRect(QSize(400, 200), 2, QPointF(500, 300)), QRectF(400, 250, 200, 100));
}

// A window across screens made from each screen's capture: pixels for pixels where the
// scales agree, resampled where they do not, black where no screen shows it.
#include "capture/AcrossScreens.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// A capture of a screen at `frame` (points) and `scale`, each pixel telling where it is.
ScreenShot shotOf(const QRect &frame, int scale, int tag)
{
    QImage image(frame.size() * scale, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(tag, x % 256, y % 256));
    ScreenShot shot(nullptr, quint32(tag), image);
    shot.frame = frame;
    return shot;
}

} // namespace

TEST(AcrossScreens, EachPartComesFromTheScreenThatShowsIt)
{
    const ScreenShot left = shotOf(QRect(0, 0, 100, 80), 1, 10);
    const ScreenShot right = shotOf(QRect(100, 0, 100, 80), 1, 20);
    const QImage out = pictureAcross({left, right}, QRectF(70, 10, 60, 30), 1);
    ASSERT_EQ(out.size(), QSize(60, 30));
    for (const QPoint &p : {QPoint(0, 0), QPoint(29, 29), QPoint(30, 0), QPoint(59, 29)}) {
        const bool onLeft = p.x() < 30;
        const QImage &from = onLeft ? left.image : right.image;
        const QPoint source = p + QPoint(onLeft ? 70 : -30, 10);
        EXPECT_EQ(out.pixel(p), from.pixel(source)) << p.x() << "," << p.y();
    }
}

TEST(AcrossScreens, AnotherScaleIsResampledAndNoScreenIsBlack)
{
    struct Case {
        const char *name;
        qreal scale;   // of the result
        QSize size;    // of the result
        QPoint probe;  // a pixel of the result
        QRgb expected; // its colour
    };
    // A scale-1 screen, a scale-2 one on its right, lower down: nothing below the first.
    const ScreenShot one = shotOf(QRect(0, 0, 100, 50), 1, 10);
    const ScreenShot two = shotOf(QRect(100, 0, 100, 80), 2, 20);
    const QRectF area(80, 20, 40, 50); // 20 points on each, the lower 20 of the left on none
    const Case cases[] = {
        {"left part at scale 1", 1, {40, 50}, {5, 5}, qRgb(10, 85, 25)},
        {"right part at scale 1", 1, {40, 50}, {30, 10}, qRgb(20, 20, 60)},
        {"right part at scale 2", 2, {80, 100}, {61, 21}, qRgb(20, 21, 61)},
        {"under the left screen", 1, {40, 50}, {5, 45}, qRgb(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = pictureAcross({one, two}, area, c.scale);
        ASSERT_EQ(out.size(), c.size);
        const QColor got = out.pixelColor(c.probe);
        const QColor want = QColor::fromRgb(c.expected);
        EXPECT_NEAR(got.red(), want.red(), 2);
        EXPECT_NEAR(got.green(), want.green(), 2);
        EXPECT_NEAR(got.blue(), want.blue(), 2);
    }
}

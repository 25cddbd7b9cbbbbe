/*
 * Checks that the segmenter separates objects from their background, using pictures painted in the
 * tests. Each picture goes through segment(), and the result is examined in two ways: instanceAt()
 * gives the number of the object at a pixel, with 0 for background, and mask() gives the coverage
 * of one or more objects. Objects are numbered from 1 by falling area. Most thresholds leave some
 * room, since soft edges make exact values at a rim unsuitable.
 */
#include "platform/OpenCvForegroundSegmenter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

using namespace vistrel;

namespace {

struct Scene {
    QImage image;
    QList<QRect> shapes; // bounding boxes, largest first
};

// A big red rectangle, a blue disc and a small green triangle on a plain or graded
// background.
Scene threeShapes(bool gradient)
{
    Scene scene;
    scene.image = QImage(640, 480, QImage::Format_RGB32);
    QPainter painter(&scene.image);
    if (gradient) {
        QLinearGradient ramp(0, 0, 640, 480);
        ramp.setColorAt(0, QColor(225, 232, 245));
        ramp.setColorAt(1, QColor(185, 200, 225));
        painter.fillRect(scene.image.rect(), ramp);
    } else {
        painter.fillRect(scene.image.rect(), QColor(240, 240, 236));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The areas are about 52000, 20100 and 5000 pixels, far enough apart for the numbering by area
    // to be certain. A change of sizes must keep this order, since the tests match shapes[i] with
    // instance i + 1.
    scene.shapes = {QRect(40, 60, 260, 200), QRect(380, 80, 160, 160), QRect(330, 330, 100, 100)};
    painter.fillRect(scene.shapes[0], QColor(200, 40, 40));
    painter.setBrush(QColor(40, 60, 190));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(scene.shapes[1]);
    QPainterPath triangle;
    const QRect t = scene.shapes[2];
    triangle.moveTo(t.center().x(), t.top());
    triangle.lineTo(t.right(), t.bottom());
    triangle.lineTo(t.left(), t.bottom());
    triangle.closeSubpath();
    painter.fillPath(triangle, QColor(30, 150, 60));
    return scene;
}

// Reads one byte per pixel, so the mask must be an 8-bit image and the point must lie inside it;
// neither is checked here.
int valueAt(const QImage &mask, QPoint p)
{
    return mask.constScanLine(p.y())[p.x()];
}

} // namespace

TEST(ForegroundSegmenter, FindsEachShapeOnPlainAndGradedBackgrounds)
{
    for (const bool gradient : {false, true}) {
        for (const bool refine : {false, true}) {
            SCOPED_TRACE(testing::Message() << "gradient " << gradient << " refine " << refine);
            const Scene scene = threeShapes(gradient);
            const OpenCvForegroundSegmenter segmenter({refine, 1.0});
            const ForegroundInstances found = segmenter.segment(scene.image);
            // Fatal on purpose: the checks below ask for instances 1 to 3 by number.
            ASSERT_EQ(found.count(), 3);
            EXPECT_EQ(found.size(), scene.image.size());
            EXPECT_EQ(found.allInstances(), (QList<int>{1, 2, 3}));
            for (int i = 0; i < 3; ++i) {
                const QRect shape = scene.shapes[i];
                const QImage mask = found.mask({i + 1});
                // Numbered by area: the i-th largest shape is instance i + 1, and its mask
                // covers the shape's core and nothing of the others.
                EXPECT_EQ(found.instanceAt(shape.center().x(), shape.center().y() + 10), i + 1);
                // Ten pixels below the centre, because the triangle widens downwards and the point
                // then lies further from its slanted sides.
                EXPECT_GE(valueAt(mask, shape.center() + QPoint(0, 10)), 250);
                for (int j = 0; j < 3; ++j) {
                    if (j != i) {
                        EXPECT_EQ(valueAt(mask, scene.shapes[j].center() + QPoint(0, 10)), 0);
                    }
                }
                // A point of the background outside all three bounding boxes.
                EXPECT_EQ(valueAt(mask, QPoint(620, 20)), 0);
            }
            // The rectangle's mask reaches its edges, with a soft rim.
            const QImage first = found.mask({1});
            const QRect r = scene.shapes[0];
            // The left edge is at x = 40: two pixels inside, at 42, the mask is nearly full; three
            // pixels outside, at 37, it is nearly empty; the edge column itself lies between the
            // two.
            EXPECT_GE(valueAt(first, QPoint(r.left() + 2, r.center().y())), 200);
            EXPECT_LE(valueAt(first, QPoint(r.left() - 3, r.center().y())), 20);
            const int rim = valueAt(first, QPoint(r.left(), r.center().y()));
            EXPECT_GT(rim, 60);
            EXPECT_LT(rim, 255);
            // A set of instances is their union.
            const QImage both = found.mask({1, 3});
            EXPECT_GE(valueAt(both, r.center()), 250);
            EXPECT_GE(valueAt(both, scene.shapes[2].center() + QPoint(0, 10)), 250);
            // The disc is instance 2, which was not asked for, so it must be missing from the
            // union.
            EXPECT_EQ(valueAt(both, scene.shapes[1].center()), 0);
        }
    }
}

TEST(ForegroundSegmenter, FindsNothingInFlatOrNearlyFlatImages)
{
    QImage flat(400, 300, QImage::Format_RGB32);
    flat.fill(QColor(90, 120, 200));

    QImage noisy = flat.copy();
    // The fixed seed gives the same noise in every run.
    QRandomGenerator random(7);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) {
            // bounded(9) gives 0 to 8, so d runs from -4 to 4. With d = 4 the pixel is (94, 124,
            // 196): a slight change that must not count as an object.
            const int d = int(random.bounded(9)) - 4;
            noisy.setPixel(x, y, qRgb(90 + d, 120 + d, 200 - d));
        }

    // Runs through the whole range from black to white, so a strong change in brightness alone,
    // without an edge, must not count as an object either.
    QImage ramp(400, 300, QImage::Format_RGB32);
    QPainter painter(&ramp);
    QLinearGradient gradient(0, 0, 400, 0);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(ramp.rect(), gradient);
    painter.end();

    // Six single white pixels, 50 apart: full contrast, but too small to be objects.
    QImage specks = flat.copy();
    for (int i = 0; i < 6; ++i)
        specks.setPixel(40 + 50 * i, 150, qRgb(255, 255, 255));

    const OpenCvForegroundSegmenter segmenter;
    for (const QImage &image : {flat, noisy, ramp, specks, QImage(4, 4, QImage::Format_RGB32)})
        EXPECT_TRUE(segmenter.segment(image).isEmpty());
    // A null image gives an empty result as well.
    EXPECT_TRUE(segmenter.segment(QImage()).isEmpty());
}

TEST(ForegroundSegmenter, BusyBackgroundGivesTheObjectInTheMiddle)
{
    // A photo-like scene: the border is a play of warm and cool colours that no plain
    // background colour explains; a green board with darker and lighter parts sits in the
    // middle.
    QImage image(720, 480, QImage::Format_RGB32);
    // Red and blue swing between 28 and 228, green only between 20 and 100. The board's green of
    // 160 is therefore outside the background's range.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x)
            image.setPixel(x, y,
                           qRgb(int(128 + 100 * std::sin(x / 37.0 + y / 53.0)),
                                int(60 + 40 * std::sin(x / 29.0 - y / 41.0)),
                                int(128 + 100 * std::sin(x / 45.0 + y / 23.0 + 1))));
    QPainter painter(&image);
    const QRect board(220, 140, 280, 200);
    painter.fillRect(board, QColor(30, 160, 60));
    // These two patches differ strongly from the board's green but lie wholly inside it, so they
    // must not keep the board from being found.
    painter.fillRect(QRect(260, 180, 60, 60), QColor(30, 30, 30));
    painter.fillRect(QRect(380, 260, 80, 20), QColor(230, 230, 230));
    painter.end();

    const ForegroundInstances found = OpenCvForegroundSegmenter().segment(image);
    // Further instances are allowed, as the background may give some; the board only has to be the
    // largest.
    ASSERT_GE(found.count(), 1);
    const QImage mask = found.mask({1});
    EXPECT_EQ(found.instanceAt(board.center().x(), board.center().y()), 1);
    // Ten pixels in from the board's top left corner, so the mask must reach close to the corners
    // and not just cover the middle.
    EXPECT_GE(valueAt(mask, QPoint(230, 150)), 250);
    EXPECT_EQ(valueAt(mask, QPoint(10, 10)), 0);
    EXPECT_EQ(valueAt(mask, QPoint(700, 460)), 0);
    // The board has 56000 pixels, so the limit is 72800. A mask that spills widely into the
    // background fails here even if the two corner points stay empty.
    EXPECT_LT(found.area(1), 1.3 * board.width() * board.height());
}

TEST(ForegroundSegmenter, GivesTheSameAnswerEveryTime)
{
    const Scene scene = threeShapes(true);
    const OpenCvForegroundSegmenter segmenter({true, 1.0});
    const ForegroundInstances a = segmenter.segment(scene.image);
    const ForegroundInstances b = segmenter.segment(scene.image);
    ASSERT_EQ(a.count(), b.count());
    // Compares the masks of all instances together pixel by pixel, so a difference in a soft rim
    // counts too.
    EXPECT_EQ(a.mask(a.allInstances()), b.mask(b.allInstances()));
}

TEST(ForegroundSegmenter, ObjectWithHolesAndTextIsOneInstance)
{
    // A ring is filled in; a line of glyphs close together joins into one object.
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 12));
    painter.drawEllipse(QRect(40, 40, 200, 200));
    QFont font;
    font.setPixelSize(40);
    painter.setFont(font);
    painter.drawText(QRect(300, 120, 280, 60), Qt::AlignCenter, QStringLiteral("Vistrel"));
    painter.end();

    const ForegroundInstances found = OpenCvForegroundSegmenter().segment(image);
    // The seven letters count as one object, not seven. The ring comes first: filled in, it covers
    // about 31000 pixels, while the text's whole box has only 16800.
    ASSERT_EQ(found.count(), 2);
    EXPECT_EQ(found.instanceAt(140, 140), 1); // the ring's inside belongs to the ring
    EXPECT_EQ(found.instanceAt(20, 20), 0);
}

TEST(ForegroundSegmenter, SharedOneIsBuiltInUntilReplaced)
{
    // Kept for the whole test, both to compare against and to put back at the end.
    const auto builtIn = ForegroundSegmenter::shared();
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->segment(threeShapes(false).image).count(), 3);
    // The replacement has the same type, so the next check tells the two apart by identity, not by
    // behaviour.
    ForegroundSegmenter::setShared(std::make_shared<OpenCvForegroundSegmenter>());
    EXPECT_NE(ForegroundSegmenter::shared(), builtIn);
    // The shared segmenter belongs to the whole process, so later tests must find the built-in one
    // again.
    ForegroundSegmenter::setShared(builtIn);
}

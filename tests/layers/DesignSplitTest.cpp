/*
 * Checks how named boxes on a design image become movable layers. The first tests call the single
 * steps of DesignSplit: filtering, ordering, snapping text to recognized lines, growing and
 * limiting rectangles, masking and naming. The later ones run LayerDraft::design over a small
 * painted poster and look at the names, frames, pixels and guide image that come out. Boxes go in
 * as thousandths of the image and frames come out in pixels, so the helpers convert between the
 * two and build crops with an exact number of differing pixels.
 */
#include "LayerTestSupport.h"

#include "ai/AIError.h"
#include "layers/DesignSplit.h"
#include "layers/LayerDraft.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;
using AIClient::DesignElement;

namespace {

// Nothing is checked here: a wrong kind or a box of three numbers passes through as it is, which
// the tests on malformed elements depend on.
DesignElement element(const char *name, const char *kind, QList<int> box)
{
    return {QString::fromUtf8(name), QString::fromLatin1(kind), std::move(box)};
}

// A 1000 × 600 poster: a coloured panel (a decoration) with a dark title bar inside it, and
// a small orange badge elsewhere.
QImage poster()
{
    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(100, 100, 600, 300), QColor(120, 180, 240));
    // Painted after the panel and wholly within it, so these pixels lie in two boxes and the tests
    // can see which layer gets them.
    painter.fillRect(QRect(200, 200, 400, 60), QColor(20, 20, 30));
    painter.fillRect(QRect(800, 450, 100, 80), QColor(240, 140, 20));
    return image;
}

// The box of a pixel rectangle of the poster in thousandths (ymin, xmin, ymax, xmax).
QList<int> boxOf(const QRect &r)
{
    // QRect::bottom() and right() name the last pixel inside, so 1 is added to reach the outer
    // edge. The integer division drops fractions: the panel's top 100 becomes 166, which is 99.6
    // pixels when converted back.
    return {r.top() * 1000 / 600, r.left() * 1000 / 1000, (r.bottom() + 1) * 1000 / 600,
            (r.right() + 1) * 1000 / 1000};
}

// A crop of the given size: white, with `strong` black pixels that miss the eight probes
// on the border.
QImage cropWithStrongPixels(QSize size, int strong)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int w = size.width(), h = size.height();
    // The four corners and the middles of the four sides. They stay white, so the border still
    // shows the background however many other pixels turn black.
    const QList<QPoint> probes = {{0, 0},     {w - 1, 0},     {0, h - 1}, {w - 1, h - 1},
                                  {w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}};
    int placed = 0;
    // Fills row by row from the top. The count must not exceed the area minus the eight probes, or
    // fewer pixels are placed; a 20 × 30 crop can take 592.
    for (int y = 0; y < h && placed < strong; ++y)
        for (int x = 0; x < w && placed < strong; ++x) {
            if (probes.contains(QPoint(x, y)))
                continue;
            image.setPixel(x, y, qRgb(0, 0, 0));
            ++placed;
        }
    return image;
}

} // namespace

TEST(DesignSplit, OnlyWellFormedElementsAreUsed)
{
    // The kind must match exactly in lower case, and the box needs four numbers from 0 to 1000
    // inclusive, with each maximum greater than its minimum. The flat case has ymin = ymax = 0,
    // the narrow one xmin = xmax = 20.
    const struct {
        DesignElement element;
        bool usable;
    } cases[] = {
        {element("t", "text", {10, 10, 20, 20}), true},
        {element("o", "object", {0, 0, 1000, 1000}), true},
        {element("T", "Text", {10, 10, 20, 20}), false},
        {element("O", "Object", {10, 10, 20, 20}), false},
        {element("i", "image", {10, 10, 20, 20}), false},
        {element("3", "text", {10, 10, 20}), false},
        {element("flat", "text", {0, 10, 0, 20}), false},
        {element("narrow", "text", {0, 20, 10, 20}), false},
        {element("big", "text", {0, 0, 1001, 20}), false},
        {element("negative", "object", {-1, 0, 10, 20}), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesignSplit::usable(c.element), c.usable) << c.element.name.toStdString();
}

TEST(DesignSplit, SmallestBoxFirstAndBadBoxesLast)
{
    // Both small boxes cover 10 × 10 = 100 and keep their input order; the large one covers
    // 250000. The two unusable elements are not dropped here but follow at the end, again in input
    // order.
    const QList<DesignElement> elements = {
        element("bad", "text", {0, 0, 1001, 10}), element("large", "object", {0, 0, 500, 500}),
        element("small-a", "text", {0, 0, 10, 10}), element("three", "text", {1, 2, 3}),
        element("small-b", "object", {20, 20, 30, 30})};
    QStringList names;
    for (const DesignElement &e : DesignSplit::ordered(elements))
        names.append(e.name);
    EXPECT_EQ(names, (QStringList{"small-a", "small-b", "large", "bad", "three"}));
}

// The last check, traced: (10.5, 2, 50, 20.2) grown by 4 spans 6.5 to 64.5 and -2 to 26.2. Rounded
// outwards and cut at the edge, that is 6 to 65 and 0 to 27, hence 59 × 27. The second line would
// reach 114 and is cut at 100, leaving 14 × 14.
TEST(DesignSplit, TextSnapsOnlyAboveTheIoULimit)
{
    const QRectF own(0, 0, 100, 100);
    // 45 × 100 shared out of a union of 100 × 100 is exactly the limit, which is not enough to
    // snap; 46 columns give 0.46, and the text takes the line's rectangle.
    EXPECT_DOUBLE_EQ(DesignSplit::iou(own, QRectF(0, 0, 45, 100)), 0.45);
    EXPECT_EQ(DesignSplit::snapped(own, {QRect(0, 0, 45, 100)}), own);
    EXPECT_EQ(DesignSplit::snapped(own, {QRect(0, 0, 46, 100)}), QRectF(0, 0, 46, 100));
    EXPECT_EQ(DesignSplit::iou(own, QRectF(200, 200, 10, 10)), 0);
    // The best box wins; of two equally good ones the earlier.
    EXPECT_EQ(DesignSplit::snapped(
                  own, {QRect(0, 0, 50, 100), QRect(0, 0, 90, 100), QRect(10, 0, 90, 100)}),
              QRectF(0, 0, 90, 100));
    // Recognized lines grow by 4 pixels, rounded outwards, inside the image.
    EXPECT_EQ(
        DesignSplit::textBoxes({QRectF(10.5, 2, 50, 20.2), QRectF(90, 90, 20, 20)}, {100, 100}),
        (QList<QRect>{QRect(6, 0, 59, 27), QRect(86, 86, 14, 14)}));
}

// The rectangle grows by 5 on each side, is rounded outwards and is cut to the image before its
// size is judged.
TEST(DesignSplit, FinalRectanglesAreNeitherTinyNorNearlyEverything)
{
    const QSize size(1000, 600);
    // 95.5 to 125.5 across and 45.2 to 85.2 down become 95 to 126 and 45 to 86.
    EXPECT_EQ(DesignSplit::finalRect(QRectF(100.5, 50.2, 20, 30), size), QRect(95, 45, 31, 41));
    EXPECT_EQ(DesignSplit::finalRect(QRectF(-3, -3, 10, 10), size), QRect(0, 0, 12, 12));
    // 993 to 1004 is cut at the right edge, 1000, and what remains is too narrow.
    EXPECT_FALSE(DesignSplit::finalRect(QRectF(998, 10, 1, 20), size)); // 7 wide
    EXPECT_FALSE(DesignSplit::finalRect(QRectF(0, 0, 1000, 600), size));
    // 0.9 of the image exactly is too much, a little less is fine.
    EXPECT_FALSE(DesignSplit::finalRect(QRectF(5, 5, 890, 590), size));
    // A width of 890 grows to 900 × 600 = 540000 of 600000 pixels, the limit itself; 889 gives 899
    // × 600, about 0.898.
    EXPECT_TRUE(DesignSplit::finalRect(QRectF(5, 5, 889, 590), size));
}

// With 600 pixels, 8 strong ones are refused although 1% would be 6, so small crops have a fixed
// floor. With 10000 pixels the count must exceed 1%, which is 100. The upper limit is 95%: 570 of
// 600, 9500 of 10000 and 760 of 800 are refused, and one fewer passes.
TEST(DesignSplit, ColorMaskNeedsSomeButNotAllPixelsToStandOut)
{
    const struct {
        QSize size;
        int strong;
        bool valid;
    } cases[] = {
        {{20, 30}, 8, false},    {{20, 30}, 9, true},      {{20, 30}, 569, true},
        {{20, 30}, 570, false},  {{200, 50}, 100, false},  {{200, 50}, 101, true},
        {{200, 50}, 9499, true}, {{200, 50}, 9500, false}, {{40, 20}, 8, false},
        {{40, 20}, 9, true},     {{40, 20}, 759, true},    {{40, 20}, 760, false},
    };
    for (const auto &c : cases) {
        const QImage crop = cropWithStrongPixels(c.size, c.strong);
        EXPECT_EQ(DesignSplit::colorMask(crop, true).has_value(), c.valid)
            << c.size.width() << "x" << c.size.height() << " " << c.strong;
    }
    // Levels: text is 0 up to a difference of 22 and full from 73.
    QImage crop(40, 40, QImage::Format_RGB32);
    // On this grey, each thin column differs in one channel only: by 22 in red, 23 in green and 73
    // in blue. A difference in a single channel is enough to lift the mask.
    crop.fill(qRgb(100, 100, 100));
    for (int y = 10; y < 30; ++y) {
        crop.setPixel(12, y, qRgb(122, 100, 100));
        crop.setPixel(14, y, qRgb(100, 123, 100));
        crop.setPixel(16, y, qRgb(100, 100, 173));
        // A black block of 12 × 20 = 240 pixels, 15% of the crop. It puts the crop well between
        // the two limits, whatever the thin columns count for, so a mask is made.
        for (int x = 18; x < 30; ++x)
            crop.setPixel(x, y, qRgb(0, 0, 0));
    }
    const std::optional<QImage> mask = DesignSplit::colorMask(crop, true);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->pixelColor(12, 15).red(), 0);
    // The ramp from 22 to 73 is 51 wide and 255 / 51 = 5, so each step of difference adds 5 and a
    // difference of 23 gives 5.
    EXPECT_EQ(mask->pixelColor(14, 15).red(), 5);
    EXPECT_EQ(mask->pixelColor(16, 15).red(), 255);
    // Objects use the higher threshold.
    EXPECT_EQ(DesignSplit::colorMask(crop, false)->pixelColor(16, 15).red(), 240);
}

TEST(DesignSplit, FlatCropGivesNoMaskOfEitherKind)
{
    // No pixel differs from the border, so the number of strong pixels is 0. The object path goes
    // through the real segmenter and must come back empty too, or a flat box could still become a
    // layer that way.
    QImage flat(60, 40, QImage::Format_RGB32);
    flat.fill(QColor(40, 90, 200));
    EXPECT_FALSE(DesignSplit::colorMask(flat, true));
    EXPECT_FALSE(DesignSplit::colorMask(flat, false));
    EXPECT_FALSE(DesignSplit::objectMask(flat, OpenCvForegroundSegmenter()));
}

TEST(DesignSplit, NamesAreTrimmedAndCut)
{
    // Whitespace goes from both ends, line breaks included. A name with nothing left gives nullopt
    // instead of an empty string. The rest is cut to 24 characters: the 26 numerals below lose
    // their last two.
    EXPECT_EQ(DesignSplit::layerName(QStringLiteral("  标题 \n")), QStringLiteral("标题"));
    EXPECT_EQ(DesignSplit::layerName(QStringLiteral(" \n\t ")), std::nullopt);
    EXPECT_EQ(DesignSplit::layerName(
                  QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六")),
              QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四"));
    // An emoji is one character even though it takes two UTF-16 units.
    const QString emoji = QString::fromUtf8("😀").repeated(30);
    // Cutting at 24 UTF-16 units would leave only 12 emoji.
    EXPECT_EQ(DesignSplit::layerName(emoji), QString::fromUtf8("😀").repeated(24));
}

TEST(DesignSplit, SmallerElementsKeepTheirPixelsAndTextSnapsToItsLine)
{
    // The recognizer finds the title exactly; the service's box for it is loose.
    const auto recognizer =
        std::make_shared<FakeRecognizer>(QList<QRectF>{QRectF(200, 200, 400, 60)});
    const QRect panel(100, 100, 600, 300), title(200, 200, 400, 60), badge(800, 450, 100, 80);
    // Listed with the panel first, so the order of the result must come from the sorting. The
    // fourth element reuses the badge's box but has an unknown kind, and only three layers remain.
    const QList<DesignElement> elements = {
        element("  装饰面板  ", "object", boxOf(panel)),
        element("主标题", "text", boxOf(title.adjusted(-20, -12, 20, 12))),
        element("徽章", "object", boxOf(badge)),
        element("Broken", "Text", boxOf(badge)),
    };
    const LayerDraft draft = LayerDraft::design(poster(), elements, builtInServices(recognizer));
    EXPECT_EQ(recognizer->languages(), (QStringList{"zh-Hans", "en-US"}));
    ASSERT_EQ(draft.subjects.size(), 3);
    // Smallest first: badge (8000), then the title's loose box, then the panel.
    EXPECT_EQ(draft.subjects[0].name, QStringLiteral("徽章"));
    EXPECT_EQ(draft.subjects[1].name, QStringLiteral("主标题"));
    EXPECT_EQ(draft.subjects[2].name, QStringLiteral("装饰面板"));
    // The title took the text line's box: grown by 4, then by 5.
    EXPECT_EQ(draft.subjects[1].frame, QRectF(191, 191, 418, 78));
    // The badge's bottom comes back from thousandths as 883 × 0.6 = 529.8; adding 5 and rounding
    // outwards restores the exact 535.
    EXPECT_EQ(draft.subjects[0].frame, QRectF(badge.adjusted(-5, -5, 5, 5)));

    const LayerSubject &panelLayer = draft.subjects[2];
    EXPECT_EQ(panelLayer.image.size(), panelLayer.frame.size().toSize());
    auto alphaAt = [](const LayerSubject &layer, QPoint p) {
        // A layer's image starts at the top-left corner of its frame, so a poster point is shifted
        // by that corner before it is read.
        return qAlpha(layer.image.pixel(p - layer.frame.topLeft().toPoint()));
    };
    // The panel's layer is opaque on the panel, clear where the title was.
    EXPECT_EQ(alphaAt(panelLayer, QPoint(150, 150)), 255);
    EXPECT_EQ(alphaAt(panelLayer, QPoint(400, 230)), 0);
    EXPECT_EQ(alphaAt(draft.subjects[1], QPoint(400, 230)), 255);
    // Every pixel belongs to one layer at most.
    for (const QPoint p :
         {QPoint(400, 230), QPoint(150, 150), QPoint(850, 490), QPoint(202, 202)}) {
        // (400, 230) and (202, 202) lie in the frames of both the title and the panel, where a
        // pixel could be claimed twice.
        int owners = 0;
        // The frame is tested first, since a point outside it has no pixel in the layer's image.
        for (const LayerSubject &layer : draft.subjects)
            owners += layer.frame.contains(p) && alphaAt(layer, p) > 0;
        EXPECT_LE(owners, 1) << p.x() << "," << p.y();
    }
    const QImage guide = QImage::fromData(draft.guide, "PNG");
    EXPECT_TRUE(isMagenta(guide.pixel(400, 230)));
    EXPECT_TRUE(isMagenta(guide.pixel(850, 490)));
    EXPECT_EQ(guide.pixel(20, 20), qRgb(255, 255, 255));
}

// Having no recognizer and having one built with an error text must both lead to the plain box,
// without ending the split. The second one even holds a matching line, so a frame of (191, 191,
// 418, 78) would show that the line was used after all.
TEST(DesignSplit, WithoutRecognizedTextBoxesKeepTheirOwnRectangles)
{
    for (const auto &recognizer :
         {std::shared_ptr<TextRecognizer>(),
          std::shared_ptr<TextRecognizer>(std::make_shared<FakeRecognizer>(
              QList<QRectF>{QRectF(200, 200, 400, 60)}, QStringLiteral("engine missing")))}) {
        // 186 and 270 convert to 310 and 450 thousandths without a remainder, so the frame can be
        // compared exactly.
        const QRect loose(180, 186, 440, 84);
        const LayerDraft draft = LayerDraft::design(
            poster(), {element("标题", "text", boxOf(loose))}, builtInServices(recognizer));
        ASSERT_EQ(draft.subjects.size(), 1);
        EXPECT_EQ(draft.subjects[0].frame, QRectF(loose.adjusted(-5, -5, 5, 5)));
    }
}

TEST(DesignSplit, NothingUsableEndsWithTheMessage)
{
    const QString message = QStringLiteral("没有提取到可移动的设计元素，可改用按前景拆分");
    // The lists fail for different reasons: no elements, none well formed, boxes over plain white,
    // and a box that covers more than 0.9 of the image.
    const QList<QList<DesignElement>> cases = {
        {},
        {element("bad", "Text", {100, 100, 300, 300}), element("three", "object", {1, 2, 3})},
        // A flat white corner: nothing stands out, not even as an object.
        {element("blank", "object", {0, 0, 100, 80}), element("blank", "text", {0, 0, 100, 80})},
        // Almost the whole image.
        {element("all", "object", {0, 0, 1000, 1000})},
    };
    for (const auto &elements : cases) {
        try {
            LayerDraft::design(poster(), elements, builtInServices());
            // Reached only when nothing was thrown; without it, a draft returned by mistake would
            // pass.
            ADD_FAILURE() << "no error for " << elements.size() << " elements";
        } catch (const AIError &error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

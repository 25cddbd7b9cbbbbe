/*
 * Checks how LayerDraft turns an image into a source of limited size, layers cut out of it, a mask
 * and a marked guide image, and how a returned background is joined back in. The tests paint
 * scenes whose shape rectangles are known, run make() with the built-in segmenter, and sample
 * pixels inside, near and far from the shapes. background() works on a finished draft, so make()
 * has to succeed first.
 */
#include "LayerTestSupport.h"

#include "ai/AIError.h"
#include "layers/LayerDraft.h"

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Returns the text of the AIError, or an empty string when the action ends normally, so isEmpty()
// on the result means success. Other exception types pass through and fail the test.
QString failure(const std::function<void()> &action)
{
    try {
        action();
    } catch (const AIError &error) {
        return error.message();
    }
    return {};
}

// Looks at every fourth pixel in both directions, so the result counts samples: a 40 × 40
// rectangle gives at most 100. Compare it with another count over the same rectangle, or with 0.
// The rectangle must lie inside the image.
int opaqueIn(const QImage &image, const QRect &rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 4)
        for (int x = rect.left(); x <= rect.right(); x += 4)
            count += qAlpha(image.pixel(x, y)) > 200;
    return count;
}

} // namespace

TEST(LayerAnalysis, WorkingImageIsAtMost2048OnTheLongSide)
{
    // The other side is scaled along and cut down: 3000 × 7 gives 2048 × 7 / 3000 = 4.78, hence 4.
    // No side falls below 1, where 5000 × 1 would give 0.4. Smaller images such as 120 × 60 are
    // not enlarged.
    const struct {
        QSize input, working;
    } cases[] = {
        {{4096, 3072}, {2048, 1536}}, {{120, 60}, {120, 60}}, {{1, 5000}, {1, 2048}},
        {{2048, 2048}, {2048, 2048}}, {{3000, 7}, {2048, 4}}, {{5000, 1}, {2048, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LayerDraft::workingSize(c.input), c.working) << c.input.width();
    QImage big(4096, 3072, QImage::Format_RGB32);
    big.fill(Qt::red);
    const QImage working = LayerDraft::workingImage(big);
    EXPECT_EQ(working.size(), QSize(2048, 1536));
    EXPECT_EQ(working.pixel(1000, 700), qRgb(255, 0, 0));
    // A null image stays null here; make() is what turns it into an error.
    EXPECT_TRUE(LayerDraft::workingImage(QImage()).isNull());
}

// Six instances still give six single groups. The seventh joins the sixth, which keeps the number
// of layers from growing with the number of instances.
TEST(LayerAnalysis, FiveInstancesAloneThenTheRestTogether)
{
    EXPECT_EQ(LayerDraft::instanceGroups({1, 2, 3, 4, 5}),
              (QList<QList<int>>{{1}, {2}, {3}, {4}, {5}}));
    EXPECT_EQ(LayerDraft::instanceGroups({1, 2, 3, 4, 5, 6}),
              (QList<QList<int>>{{1}, {2}, {3}, {4}, {5}, {6}}));
    EXPECT_EQ(LayerDraft::instanceGroups({1, 2, 3, 4, 5, 6, 7}),
              (QList<QList<int>>{{1}, {2}, {3}, {4}, {5}, {6, 7}}));
    EXPECT_TRUE(LayerDraft::instanceGroups({}).isEmpty());
}

TEST(LayerAnalysis, ThreeShapesGiveThreeFullSizeLayersAndAGuide)
{
    const ShapeScene scene = shapeScene({800, 500}, 3);
    const LayerDraft draft = LayerDraft::make(scene.image, builtInServices());
    ASSERT_EQ(draft.subjects.size(), 3);
    EXPECT_EQ(draft.source.size(), QSize(800, 500));
    for (int i = 0; i < 3; ++i) {
        const LayerSubject &layer = draft.subjects[i];
        // A foreground layer covers the whole image and not just its shape's box, so layer and
        // source share coordinates.
        EXPECT_EQ(layer.frame, QRectF(0, 0, 800, 500));
        EXPECT_EQ(layer.image.size(), QSize(800, 500));
        // Foreground layers carry no name; the window labels them with a number instead.
        EXPECT_FALSE(layer.name);
        // Two pixels on each side are left out, so a soft edge of the cut-out does not disturb the
        // count.
        const QRect own = scene.shapes[i].adjusted(2, 2, -2, -2);
        // With an opaque source its count is the full number of samples, so equal counts mean that
        // no sampled pixel of the shape is missing from the layer.
        EXPECT_EQ(opaqueIn(layer.image, own), opaqueIn(draft.source, own)) << i;
        EXPECT_EQ(layer.image.pixelColor(own.center()), draft.source.pixelColor(own.center()));
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_EQ(opaqueIn(layer.image, scene.shapes[j]), 0) << i << " " << j;
            }
        }
        EXPECT_EQ(qAlpha(layer.image.pixel(2, 2)), 0);
    }
    // The repaint area: the shapes and 5 pixels around them, then the original.
    const QImage guide = QImage::fromData(draft.guide, "PNG");
    ASSERT_EQ(guide.size(), QSize(800, 500));
    for (const QRect &shape : scene.shapes) {
        EXPECT_TRUE(isMagenta(guide.pixel(shape.center())));
        EXPECT_TRUE(isMagenta(guide.pixel(shape.left() + 1, shape.center().y())));
        // Three pixels outside the shape is still within the margin. With a mask of 200, a blend
        // of magenta over the background's green of 238 leaves about 238 × 55 / 255 = 51, which
        // fits the limit of 60 below.
        EXPECT_GE(draft.mask.pixelColor(shape.left() - 3, shape.center().y()).red(), 200);
        EXPECT_LT(qGreen(guide.pixel(shape.left() - 3, shape.center().y())), 60);
        // At 14 pixels the margin has ended: the guide shows the scene's own background colour and
        // the mask is 0.
        EXPECT_EQ(guide.pixel(shape.left() - 14, shape.center().y()), qRgb(236, 238, 240));
        EXPECT_EQ(draft.mask.pixelColor(shape.left() - 14, shape.center().y()).red(), 0);
    }
}

TEST(LayerAnalysis, SevenShapesGiveSixLayersTheLastHoldingTwo)
{
    const ShapeScene scene = shapeScene({1200, 700}, 7);
    const LayerDraft draft = LayerDraft::make(scene.image, builtInServices());
    ASSERT_EQ(draft.subjects.size(), 6);
    const QImage &last = draft.subjects[5].image;
    // Shapes 5 and 6 are the sixth and seventh instances, which instanceGroups puts together. This
    // relies on the segmenter numbering the instances in the order of the scene's shapes.
    EXPECT_GT(opaqueIn(last, scene.shapes[5]), 0);
    EXPECT_GT(opaqueIn(last, scene.shapes[6]), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(opaqueIn(last, scene.shapes[i]), 0);
}

TEST(LayerAnalysis, FlatImageHasNoForeground)
{
    QImage flat(640, 400, QImage::Format_RGB32);
    flat.fill(QColor(30, 90, 160));
    // An image without a subject and an image that cannot be read give different messages, so the
    // user learns which of the two is the problem.
    EXPECT_EQ(failure([&] { LayerDraft::make(flat, builtInServices()); }),
              QStringLiteral("没有识别到可移动的前景主体，试试主体轮廓更清晰的图片"));
    EXPECT_EQ(failure([&] { LayerDraft::make(QImage(), builtInServices()); }),
              QStringLiteral("无法读取要拆分的图片"));
}

TEST(LayerAnalysis, BackgroundTakesTheReplyOnlyUnderTheMask)
{
    const ShapeScene scene = shapeScene({800, 600}, 2);
    const LayerDraft draft = LayerDraft::make(scene.image, builtInServices());

    // A reply of another size but close enough in aspect is stretched onto the working
    // image; outside the mask every pixel stays the original's.
    QImage reply(1024, 1024, QImage::Format_RGB32);
    // A strong green, unlike the scene's background, shows which pixels came from the reply.
    reply.fill(QColor(10, 200, 10));
    const QImage background = draft.background(png(reply));
    ASSERT_EQ(background.size(), QSize(800, 600));
    EXPECT_EQ(background.pixel(scene.shapes[0].center()), qRgb(10, 200, 10));
    EXPECT_EQ(background.pixel(5, 5), qRgb(236, 238, 240));

    // The measure is |ln| of the quotient of the two aspect ratios, here against 800 / 600. 1024 ×
    // 1024 gives 0.288 and 1100 × 600 gives 0.318, both accepted; 560 × 600 gives 0.357 and 1200 ×
    // 600 gives 0.405, both refused. The logarithm treats too wide and too tall alike.
    const struct {
        QSize reply;
        bool accepted;
    } cases[] = {{{800, 600}, true},   {{1024, 1024}, true}, {{1100, 600}, true},
                 {{1200, 600}, false}, {{560, 600}, false},  {{600, 1200}, false}};
    for (const auto &c : cases) {
        QImage answer(c.reply, QImage::Format_RGB32);
        answer.fill(Qt::white);
        const QString message = failure([&] { draft.background(png(answer)); });
        EXPECT_EQ(message.isEmpty(), c.accepted) << c.reply.width() << "x" << c.reply.height();
        if (!c.accepted) {
            EXPECT_EQ(
                message,
                QStringLiteral("AI 返回的背景比例和原图差异太大，换一个支持原图比例的模型再试"));
        }
    }
    // Bytes that do not decode have no aspect ratio to compare, so they get a message of their
    // own.
    EXPECT_EQ(failure([&] { draft.background("not an image"); }),
              QStringLiteral("无法读取 AI 返回的背景图片"));
}

TEST(LayerAnalysis, ReplyForAWideWorkingImageFollowsTheLogRatio)
{
    // 2048 × 1536 against 1024 × 1024: |ln| ≈ 0.288, stretched. Against 2048 × 1024: refused.
    const ShapeScene scene = shapeScene({4096, 3072}, 1);
    // make() has already halved the image, so replies are measured against the working size, and
    // the background comes back in that size and not in the input's.
    const LayerDraft draft = LayerDraft::make(scene.image, builtInServices());
    ASSERT_EQ(draft.source.size(), QSize(2048, 1536));
    QImage square(1024, 1024, QImage::Format_RGB32);
    square.fill(Qt::white);
    EXPECT_EQ(draft.background(png(square)).size(), QSize(2048, 1536));
    // ln((2048 / 1024) / (2048 / 1536)) = ln 1.5 ≈ 0.405, the same distance as the refused 1200 ×
    // 600 above.
    QImage wide(2048, 1024, QImage::Format_RGB32);
    wide.fill(Qt::white);
    EXPECT_FALSE(failure([&] { draft.background(png(wide)); }).isEmpty());
}

TEST(LayerAnalysis, WithoutASegmenterBothWaysSayWhy)
{
    const ShapeScene scene = shapeScene({800, 600}, 2);
    const QString message = QStringLiteral("前景识别不可用，无法拆分图层");
    // Only the segmenter is missing. The recognizer is there, so the error cannot come from text
    // recognition.
    const LayerServices none{nullptr, std::make_shared<FakeRecognizer>(QList<QRectF>{})};
    EXPECT_EQ(failure([&] { LayerDraft::make(scene.image, none); }), message);
    // A well-formed box, so that design() cannot stop with its other message about finding no
    // elements.
    const AIClient::DesignElement box{
        QStringLiteral("块"), QStringLiteral("object"), {100, 100, 500, 500}};
    EXPECT_EQ(failure([&] { LayerDraft::design(scene.image, {box}, none); }), message);
}

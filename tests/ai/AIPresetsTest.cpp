/*
 * Pins down the built-in prompt texts and the rules that turn a prompt and an image count into
 * titled requests. Tables compares texts with literals; the later tests mostly build their
 * expectations from items(), keep() and room(), so they check the composition rather than the
 * wording. The last argument of requests() selects room mode, where a style takes the place of the
 * variant number. display() goes the other way and strips the keep sentence from a prompt.
 */
#include "ai/AIPresets.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// Comes right after the number in an expected variant sentence: the second image's addition starts
// " 这是第 2 个独立方案".
const QString variantTail =
    QStringLiteral(" 个独立方案，请做有区分度的风格或细节变化，只输出一张完整图片，不要拼图。");

} // namespace

TEST(AIPresets, Tables)
{
    // Fatal, because the lines below index up to entry 3.
    ASSERT_EQ(AIPresets::items().size(), 4);
    EXPECT_EQ(AIPresets::items()[0].title, QStringLiteral("精美背景"));
    EXPECT_EQ(AIPresets::items()[2].title, QStringLiteral("更清晰"));
    EXPECT_EQ(AIPresets::items()[2].prompt,
              QStringLiteral(
                  "处理得更清晰锐利、色彩更干净通透，去掉噪点、模糊和压缩痕迹，布局保持不变。"));
    EXPECT_EQ(AIPresets::items()[3].title, QStringLiteral("设备展示"));
    EXPECT_EQ(AIPresets::keep(), QStringLiteral("截图里的所有文字、数字和界面内容必须原样保留，"
                                                "一个字都不能改、不能增删、不能模糊变形。"));
    EXPECT_EQ(AIPresets::roomStyles(), QStringList({"现代简约", "原木自然", "奶油风", "轻法式"}));
}

TEST(AIPresets, APresetPromptGetsTheKeepSentence)
{
    const QString sharper = AIPresets::items()[2].prompt;
    // A single image gets no variant sentence, so only the keep sentence follows the preset.
    const auto one = AIPresets::requests(sharper, 1, false);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].title, QStringLiteral("方案 1"));
    EXPECT_EQ(one[0].prompt, sharper + AIPresets::keep());

    // One character more and it is free text: no keep sentence.
    const auto edited = AIPresets::requests(sharper + QStringLiteral("。"), 1, false);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited[0].prompt, sharper + QStringLiteral("。"));
}

TEST(AIPresets, SeveralVariantsAskForDistinctDesigns)
{
    const QString text = QStringLiteral("把背景换成海边");
    const auto three = AIPresets::requests(text, 3, false);
    ASSERT_EQ(three.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        EXPECT_EQ(three[i].title, QStringLiteral("方案 ") + n);
        EXPECT_EQ(three[i].prompt, text + QStringLiteral(" 这是第 ") + n + variantTail);
    }

    // For a preset the keep sentence goes in before the variant sentence.
    const QString preset = AIPresets::items()[0].prompt;
    const auto two = AIPresets::requests(preset, 2, false);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1].prompt,
              preset + AIPresets::keep() + QStringLiteral(" 这是第 2") + variantTail);
}

TEST(AIPresets, RoomModeTakesOneStylePerImage)
{
    const QString room = AIPresets::room();
    const auto two = AIPresets::requests(room, 2, true);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].title, QStringLiteral("现代简约"));
    EXPECT_EQ(two[0].prompt, room + QStringLiteral(" 装修风格：现代简约。只输出一张完整照片。"));
    EXPECT_EQ(two[1].title, QStringLiteral("原木自然"));

    // There are four styles, so asking for 9 images gives four requests, just as asking for 4
    // does.
    for (int count : {4, 9}) {
        const auto all = AIPresets::requests(room, count, true);
        ASSERT_EQ(all.size(), 4) << count;
        EXPECT_EQ(all[3].title, QStringLiteral("轻法式"));
        EXPECT_FALSE(all[3].prompt.contains(AIPresets::keep()));
    }
    EXPECT_TRUE(AIPresets::requests(room, 0, true).isEmpty());
    EXPECT_TRUE(AIPresets::requests(QStringLiteral("x"), 0, false).isEmpty());
}

TEST(AIPresets, DisplayRemovesTheKeepSentence)
{
    const QString preset = AIPresets::items()[1].prompt;
    EXPECT_EQ(AIPresets::display(preset + AIPresets::keep()), preset);
    // Both copies of the keep sentence go, and the line break and blanks left around the text are
    // trimmed after that.
    EXPECT_EQ(
        AIPresets::display(AIPresets::keep() + QStringLiteral("\n 文字 ") + AIPresets::keep()),
        QStringLiteral("文字"));
    EXPECT_EQ(AIPresets::display(QStringLiteral("  自由文本\n")), QStringLiteral("自由文本"));
}

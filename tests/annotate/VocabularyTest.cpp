/*
 * Checks how stored integers and colours turn into the annotation vocabulary: tools, text, arrow
 * and number styles, palette tables, the light-colour test and fill kinds. Conversion takes two
 * forms here. toolFromRaw and safeAt report a bad value as an empty result that the caller has to
 * test, while the OrDefault functions, shapeToolFromRaw and fillKind replace it with a fixed
 * choice. The tests share no state and can run in any order.
 */
#include "annotate/Vocabulary.h"
#include "core/Localization.h"

#include <gtest/gtest.h>

using namespace vistrel;

TEST(Tool, RawValuesAndSketchableTools)
{
    EXPECT_FALSE(toolFromRaw(-1));
    EXPECT_FALSE(toolFromRaw(11));
    EXPECT_EQ(toolFromRaw(10), Tool::eraser);
    EXPECT_EQ(toolFromRaw(8), Tool::diamond);
    QList<int> sketchable;
    // The loop dereferences the optional without a check, so its bounds must stay within the raw
    // values that map to a tool; at 11 the result is empty.
    for (int raw = 0; raw <= 10; ++raw)
        if (isSketchable(*toolFromRaw(raw)))
            sketchable << raw;
    EXPECT_EQ(sketchable, (QList<int>{1, 2, 3, 4, 8, 9})); // rect ellipse arrow pen diamond line
}

TEST(StoredChoices, OutOfRangeValuesFallBackToFixedCases)
{
    // The fallback is not the enumerator with value zero: 0 gives plain, yet 9 and -1 both give
    // bold.
    EXPECT_EQ(textStyleOrDefault(9), TextStyle::bold);
    EXPECT_EQ(textStyleOrDefault(-1), TextStyle::bold);
    EXPECT_EQ(textStyleOrDefault(0), TextStyle::plain);
    EXPECT_EQ(textStyleOrDefault(5), TextStyle::shadow);
    EXPECT_EQ(arrowHeadOrDefault(6), ArrowHead::solid);
    EXPECT_EQ(arrowHeadOrDefault(5), ArrowHead::none);
    EXPECT_EQ(numberStyleOrDefault(5), NumberStyle::solid);
    EXPECT_EQ(numberStyleOrDefault(4), NumberStyle::glow);
    // The shape button remembers only rect, ellipse or diamond.
    EXPECT_EQ(shapeToolFromRaw(2), Tool::ellipse);
    EXPECT_EQ(shapeToolFromRaw(8), Tool::diamond);
    EXPECT_EQ(shapeToolFromRaw(3), Tool::rect);
    EXPECT_EQ(shapeToolFromRaw(42), Tool::rect);
}

TEST(StoredChoices, NamesComeFromTheirOwnKeys)
{
    // A key's position must equal the integer value of its style, because the loop indexes the
    // list with int(style). A new or reordered style needs its key at the same place.
    const QStringList textKeys{"纯色", "白描边", "爆款", "标签", "荧光笔", "投影"};
    for (TextStyle style : allTextStyles)
        EXPECT_EQ(name(style), L(textKeys[int(style)])) << int(style);
    const QStringList numberKeys{"实心", "描边", "方块", "定位针", "光晕"};
    for (NumberStyle style : allNumberStyles)
        EXPECT_EQ(name(style), L(numberKeys[int(style)])) << int(style);
    const QStringList headKeys{"粗箭头", "开口", "三角", "圆点", "双向", "直线"};
    for (ArrowHead head : allArrowHeads)
        EXPECT_EQ(name(head), L(headKeys[int(head)])) << int(head);
    EXPECT_EQ(Palette::textSizeNames(), (QStringList{L("小"), L("中"), L("大"), L("特大")}));
}

TEST(Palette, TablesHoldTheEditorsChoices)
{
    ASSERT_EQ(Palette::colors().size(), 8);
    // QColor keeps 16-bit channels, so 0.23 comes back rounded to a step of about 0.000015; the
    // tolerance covers that.
    EXPECT_NEAR(Palette::colors()[0].greenF(), 0.23, 1e-4);
    EXPECT_NEAR(Palette::colors()[3].redF(), 0.04, 1e-4);
    EXPECT_NEAR(Palette::colors()[7].blueF(), 0.09, 1e-4);
    EXPECT_EQ(Palette::lineWidths(), (QList<qreal>{2, 4, 7}));
    EXPECT_EQ(Palette::mosaicWidths(), (QList<qreal>{14, 24, 40}));
    EXPECT_EQ(Palette::numberRadius(), (QList<qreal>{11, 14, 18}));
    EXPECT_EQ(Palette::textSizes(), (QList<qreal>{18, 26, 38, 56}));
    EXPECT_EQ(safeAt(Palette::textSizes(), 3), 56);
    EXPECT_FALSE(safeAt(Palette::textSizes(), 4));
    EXPECT_FALSE(safeAt(Palette::textSizes(), -1));
}

TEST(Palette, LightColoursHaveLumaAboveTheThreshold)
{
    struct Case {
        double r, g, b;
        bool light;
    };
    const Case cases[] = {
        {1.0, 0.83, 0.0, true},   // yellow, luma 0.786
        {1.0, 1.0, 1.0, true},    // white
        {0.2, 0.78, 0.35, false}, // green, 0.558: the lightest of the dark ones
        {1.0, 0.23, 0.19, false}, // red
        {0.08, 0.08, 0.09, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Palette::isLight(c.r, c.g, c.b), c.light) << c.r << " " << c.g << " " << c.b;

    // Exactly at the threshold is not light: this grey's luma computes to exactly 0.62.
    ASSERT_EQ(0.299 * 0.62 + 0.587 * 0.62 + 0.114 * 0.62, 0.62);
    EXPECT_FALSE(Palette::isLight(0.62, 0.62, 0.62));
    // Raising red by 0.001 adds 0.000299 to the luma, giving about 0.6203, just enough to pass the
    // strict comparison.
    EXPECT_TRUE(Palette::isLight(0.621, 0.62, 0.62));

    int lightOnes = 0;
    for (const QColor &c : Palette::colors())
        lightOnes += Palette::isLight(c) ? 1 : 0;
    EXPECT_EQ(lightOnes, 2); // yellow and white
    // Saturation 0.1 at full value keeps the three channels between 0.9 and 1. An invalid QColor
    // holds zeros and so counts as dark.
    EXPECT_TRUE(Palette::isLight(QColor::fromHsvF(0.15f, 0.1f, 1.0f)));
    EXPECT_FALSE(Palette::isLight(QColor()));
}

TEST(Palette, FillValuesOutsideTheSet)
{
    EXPECT_EQ(Palette::fillKind(-4), Palette::Fill::none);
    EXPECT_EQ(Palette::fillKind(0), Palette::Fill::none);
    EXPECT_EQ(Palette::fillKind(1), Palette::Fill::translucent);
    EXPECT_EQ(Palette::fillKind(2), Palette::Fill::solid);
    // Values above the set become translucent, not the nearest kind, which would be solid; values
    // below it become none.
    EXPECT_EQ(Palette::fillKind(3), Palette::Fill::translucent);
}

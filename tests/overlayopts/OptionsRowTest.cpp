/*
 * Checks the rules behind the options bar as plain functions, without building a view. rowFor
 * gives the items and measures of a tool's row, further functions turn stored values into the
 * segment, item or slider position to show, and the layout functions return rectangles. Stored or
 * requested values outside a control's range must still give something it can show.
 */
#include "overlayopts/OptionsRow.h"

#include "core/Localization.h"
#include "core/Prefs.h"

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::options;

namespace {

using enum Item;

struct RowCase {
    Tool tool;
    QList<Item> items;
    qreal height;
    qreal padding;
};

} // namespace

TEST(OptionsRowTest, EachToolHasItsRowLeftToRight)
{
    // The three shapes share this row, so switching between them keeps the controls in place.
    const QList<Item> shapes{shapePicker,  separator,     fillLabel, fill,   separator,
                             opacityLabel, opacitySlider, separator, sketch, separator,
                             sizeDots,     separator,     colors};
    // The arrow row is this list with arrowHeads and a separator in front.
    const QList<Item> strokes{opacityLabel, opacitySlider, separator, sketch,
                              separator,    sizeDots,      separator, colors};
    const RowCase cases[] = {
        {Tool::rect, shapes, 36, 8},
        {Tool::ellipse, shapes, 36, 8},
        {Tool::diamond, shapes, 36, 8},
        {Tool::arrow, QList<Item>{arrowHeads, separator} + strokes, 36, 8},
        {Tool::pen, strokes, 36, 8},
        {Tool::line, strokes, 36, 8},
        {Tool::number, {numberStyles, numberText, separator, sizeDots, separator, colors}, 36, 8},
        {Tool::mosaic, {sizeDots}, 36, 8},
        {Tool::text,
         {themeLabel, themePopUp, separator, styleLabel, styleGrid, separator, fontPopUp, textSizes,
          separator, colors},
         52,
         8},
        {Tool::eraser, {eraserHint}, 36, 10},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(int(c.tool));
        const std::optional<RowSpec> row = rowFor(c.tool);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->items, c.items);
        EXPECT_EQ(row->height, c.height);
        EXPECT_EQ(row->padding, c.padding);
        EXPECT_EQ(row->spacing, 4);
    }
    // No tool means no row at all, not an empty one.
    EXPECT_FALSE(rowFor(Tool::none));
}

TEST(OptionsRowTest, ControlsShowTheStoredChoiceWithinTheirRange)
{
    // Fill: the stored reading (3 and more mean translucent) clamped to the three segments.
    const struct {
        qint64 stored;
        int segment;
    } fills[] = {{-4, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 1}, {42, 1}};
    for (const auto &f : fills) {
        // The value goes through Prefs, so the stored reading and the segment are tested together:
        // 2 stays segment 2, but 42 counts as translucent and gives 1.
        Prefs::setFill(f.stored);
        EXPECT_EQ(fillSegment(Prefs::fill()), f.segment) << f.stored;
    }

    EXPECT_EQ(fontItem(2, 5), 2);
    EXPECT_EQ(fontItem(9, 5), 4); // beyond the list: the last font
    EXPECT_EQ(fontItem(-1, 5), 0);
    // With no fonts there is nothing to select, which Qt writes as index -1.
    EXPECT_EQ(fontItem(0, 0), -1);

    EXPECT_EQ(shapeSegment(Tool::ellipse), 1);
    EXPECT_EQ(shapeSegment(Tool::diamond), 2);
    // A tool that is not a shape falls back to the first segment.
    EXPECT_EQ(shapeSegment(Tool::arrow), 0);
    EXPECT_EQ(shapeAtSegment(2), Tool::diamond);
    EXPECT_EQ(shapeAtSegment(-1), Tool::rect);
    EXPECT_EQ(shapeAtSegment(7), Tool::rect);

    // The slider cannot go below 10 and stores a tenth for it.
    EXPECT_EQ(opacitySliderValue(0.55), 55);
    // 0.01 would be 1 on the slider and is raised to 10; an opacity of 3 would be 300 and is cut
    // to 100.
    EXPECT_EQ(opacitySliderValue(0.01), 10);
    EXPECT_EQ(opacitySliderValue(3), 100);
    EXPECT_DOUBLE_EQ(opacityFromSlider(10), 0.1);
    EXPECT_DOUBLE_EQ(opacityFromSlider(2), 0.1);
    EXPECT_DOUBLE_EQ(opacityFromSlider(100), 1.0);

    EXPECT_EQ(opacityLabelText(AppLanguage::zh), QStringLiteral("透明"));
    // Chinese has a shorter label of its own; English uses the translated one.
    EXPECT_EQ(opacityLabelText(AppLanguage::en), L(QStringLiteral("透明度")));
}

TEST(OptionsRowTest, TheThemePopUpHidesCustomWhenAThemeMatches)
{
    const ThemeChoice matched = themeChoice(3);
    EXPECT_EQ(matched.selectedItem, 4);
    EXPECT_TRUE(matched.customHidden);
    const ThemeChoice custom = themeChoice(std::nullopt);
    EXPECT_EQ(custom.selectedItem, 0);
    EXPECT_FALSE(custom.customHidden);
}

TEST(OptionsRowTest, StyleChipsSitInTwoRowsOfFiftyTwoPointChips)
{
    const StyleGrid six = styleGridLayout(6);
    // Three chips of 52 with gaps of 3 make 3 × 52 + 2 × 3 = 162, and two rows of 20 with the same
    // gap make 43. The first row has the larger y, 23, because y grows upwards here.
    EXPECT_EQ(six.size, QSizeF(162, 43));
    ASSERT_EQ(six.frames.size(), 6);
    EXPECT_EQ(six.frames[0], QRectF(0, 23, 52, 20));
    EXPECT_EQ(six.frames[2], QRectF(110, 23, 52, 20));
    EXPECT_EQ(six.frames[3], QRectF(0, 0, 52, 20));
    EXPECT_EQ(six.frames[5], QRectF(110, 0, 52, 20));

    // An odd count puts the extra chip in the top row.
    const StyleGrid five = styleGridLayout(5);
    EXPECT_EQ(five.size, QSizeF(162, 43));
    EXPECT_EQ(five.frames[2].y(), 23);
    EXPECT_EQ(five.frames[3], QRectF(0, 0, 52, 20));
}

// The field starts 2 points left of the block, 105 - 2 = 103, and is 40 wider and 2 taller: 70 +
// 40 = 110 and 30 + 2 = 32. In the second case the block is 10 × 16, so the width would be 50 and
// is raised to 60.
TEST(OptionsRowTest, TheTypingFieldCoversTheTextBlockWithRoomToType)
{
    // A box at (100, 200) of 80 × 40 with a padding of 5: the block is 70 × 30 at (105, 205).
    EXPECT_EQ(editorFrame(QRectF(100, 200, 80, 40), 5), QRectF(103, 205, 110, 32));
    // A narrow block still gets 60 points.
    EXPECT_EQ(editorFrame(QRectF(0, 0, 14, 20), 2), QRectF(0, 2, 60, 18));
}

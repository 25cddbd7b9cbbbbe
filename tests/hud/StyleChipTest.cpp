/*
 * Checks the chip that shows a text style's name: its width, the colour its name is drawn in, and
 * its plain and styled looks. Widths and colours come from static functions that are tested on
 * their own; the looks are tested by painting a chip after its setters have run. Backgrounds are
 * sampled at fixed points, while the name is found by counting pixels of its colour, since the
 * exact place of the glyphs depends on the font.
 */
#include "hud/StyleChip.h"
#include "annotate/Fonts.h"
#include "annotate/Vocabulary.h"
#include "hud/HudStyle.h"

#include <QImage>

#include "WidgetPixels.h"
#include "support/ColorAsserts.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

QImage paint(QWidget &widget)
{
    return test::paintWidget(widget, 2);
}

using test::colorNear;
using test::pixelAt;

// Adds up the differences of the three channels, so 13 off in each (39) still passes at the
// default of 40. Alpha is ignored and an unpainted pixel reads as black, so a search for a dark
// colour would count the empty area too.
int pixelsNear(const QImage &image, const QColor &colour, int tolerance = 40)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                tolerance)
                ++count;
        }
    }
    return count;
}

class StyleChipTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the bundled fonts are registered before a
    // chip draws its name.
    static void SetUpTestSuite() { Fonts::registerBundled(); }
};

} // namespace

TEST_F(StyleChipTest, WidthFollowsTheNamesCharacterCount)
{
    // The width is 13 · characters + 14, but at least 40: an empty name would otherwise get 14.
    // The last name has 5 UTF-16 units but 3 visible characters, so it gets 53 and not 79.
    const struct {
        QString name;
        int width;
    } cases[] = {
        {QString(), 40},
        {QStringLiteral("纯色"), 40}, // 2 characters: 13 · 2 + 14 = 40
        {QStringLiteral("荧光笔"), 53},
        {QStringLiteral("白描边框"), 66},
        {QStringLiteral("Bold"), 66},
        {QStringLiteral("Highlight"), 131},
        {QStringLiteral("e\u0301te\u0301"), 53}, // "été": accents combine with their letters
    };
    for (const auto &c : cases)
        EXPECT_EQ(StyleChip::widthFor(c.name), c.width) << c.name.toStdString();

    for (const TextStyle style : allTextStyles) {
        StyleChip chip(style);
        EXPECT_EQ(chip.size(), QSize(StyleChip::widthFor(name(style)), 28));
        EXPECT_EQ(chip.toolTip(), name(style));
        EXPECT_EQ(chip.style(), style);
        EXPECT_FALSE(chip.isPlain());
        EXPECT_FALSE(chip.isOn());
    }
}

TEST_F(StyleChipTest, StyledTextAvoidsWhiteOnLightChips)
{
    const QColor first = Palette::colors().first();
    // The second colour is about (242, 242, 230), so near-whites are replaced too, not just pure
    // white.
    const struct {
        QColor chosen, shown;
    } cases[] = {
        {Qt::white, first},
        {QColor::fromRgbF(0.95f, 0.95f, 0.9f), first},
        {QColor(255, 220, 0), QColor(255, 220, 0)}, // yellow: light, but blue is low
        {QColor(20, 20, 20), QColor(20, 20, 20)},
        {QColor(30, 120, 250), QColor(30, 120, 250)}, // bluish but not light
    };
    for (const auto &c : cases)
        EXPECT_EQ(StyleChip::styledTextColor(c.chosen), c.shown) << c.chosen.name().toStdString();
}

TEST_F(StyleChipTest, PlainLook)
{
    StyleChip chip(TextStyle::bold);
    chip.setPlain(true);
    // The point (2, 14) lies left of the name at half the chip's height of 28, so it shows the
    // background.
    EXPECT_TRUE(colorNear(pixelAt(paint(chip), 2, 14), QColor(255, 255, 255, 20)));
    chip.setOn(true);
    const QImage on = paint(chip);
    EXPECT_TRUE(colorNear(pixelAt(on, 2, 14), hudAccentColor()));
    EXPECT_GT(pixelsNear(on, Qt::white, 30), 20); // the name in white
}

TEST_F(StyleChipTest, StyledLookDrawsTheNameInItsColour)
{
    // TextStyle::plain is one of the styles and not the plain look. Without setPlain(true) the
    // chip stays in its styled look, a grey body with the name in the chosen colour.
    StyleChip chip(TextStyle::plain);
    const QColor greyOff = QColor::fromRgbF(0.28f, 0.28f, 0.28f);
    const QColor greyOn = QColor::fromRgbF(0.45f, 0.45f, 0.45f);

    chip.setColor(QColor(255, 220, 0));
    QImage off = paint(chip);
    EXPECT_TRUE(colorNear(pixelAt(off, 2, 14), greyOff));
    EXPECT_GT(pixelsNear(off, QColor(255, 220, 0)), 20);

    chip.setColor(Qt::white);
    chip.setOn(true);
    const QImage on = paint(chip);
    EXPECT_TRUE(colorNear(pixelAt(on, 3, 14), greyOn));
    EXPECT_TRUE(colorNear(pixelAt(on, 0.5, 14), hudAccentColor(), 6)); // the ring on the edge
    EXPECT_GT(pixelsNear(on, Palette::colors().first()), 20);
    // White was chosen, but the name appears in the palette's first colour. The count covers the
    // whole chip, so neither the ring nor the body may come close to white either.
    EXPECT_EQ(pixelsNear(on, Qt::white, 20), 0);
}

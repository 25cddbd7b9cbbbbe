/*
 * Fixes the exact text that each colour format writes, the raw numbers by which formats are
 * stored, and the names given to colours from a table of 36 rows. Naming picks the row at the
 * smallest weighted distance, and the earlier row on a tie. The last test computes that distance
 * by itself and holds the lookup to it, so a change of the weights has to be made in both places.
 */
#include "core/ColorFormat.h"
#include "core/ColorNames.h"
#include "core/Prefs.h"

#include <gtest/gtest.h>

using namespace vistrel;
using namespace Qt::StringLiterals;

TEST(ColorFormat, WritesColoursInEveryFormat)
{
    struct Case {
        int r, g, b;
        ColorFormat format;
        QString expected;
    };
    // Hex writes two capital digits per component, so 10 becomes 0A. The decimal formats divide by
    // 255 and always print three places: 102/255 = 0.4 becomes 0.400. In the last case 300 is cut
    // to 255 and -5 raised to 0, which gives FF00FF.
    const Case cases[] = {
        {255, 102, 0, ColorFormat::hex, u"#FF6600"_s},
        {255, 102, 0, ColorFormat::hexNoHash, u"FF6600"_s},
        {255, 102, 0, ColorFormat::cssRGB, u"rgb(255, 102, 0)"_s},
        {255, 102, 0, ColorFormat::plainRGB, u"255,102,0"_s},
        {255, 102, 0, ColorFormat::swiftUI, u"Color(red: 1.000, green: 0.400, blue: 0.000)"_s},
        {255, 102, 0, ColorFormat::nsColor,
         u"NSColor(srgbRed: 1.000, green: 0.400, blue: 0.000, alpha: 1)"_s},
        {255, 102, 0, ColorFormat::uiColor,
         u"UIColor(red: 1.000, green: 0.400, blue: 0.000, alpha: 1)"_s},
        {0, 0, 0, ColorFormat::hex, u"#000000"_s},
        {10, 11, 12, ColorFormat::hexNoHash, u"0A0B0C"_s},
        {18, 52, 86, ColorFormat::cssRGB, u"rgb(18, 52, 86)"_s},
        {18, 52, 86, ColorFormat::plainRGB, u"18,52,86"_s},
        // 18/255 = 0.0706, 52/255 = 0.2039, 86/255 = 0.3373: rounded to three decimals.
        {18, 52, 86, ColorFormat::swiftUI, u"Color(red: 0.071, green: 0.204, blue: 0.337)"_s},
        {1, 128, 254, ColorFormat::uiColor,
         u"UIColor(red: 0.004, green: 0.502, blue: 0.996, alpha: 1)"_s},
        // Out-of-range components are clamped instead of widening the text.
        {300, -5, 255, ColorFormat::hex, u"#FF00FF"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.format.format(c.r, c.g, c.b), c.expected) << c.format.raw();
}

TEST(ColorFormat, CasesByRawValueWithTheirLabels)
{
    const QStringList labels{u"#FF6600"_s,
                             u"FF6600"_s,
                             u"rgb(255, 102, 0)"_s,
                             u"255,102,0"_s,
                             u"Color(red:green:blue:)"_s,
                             u"NSColor(srgbRed:…)"_s,
                             u"UIColor(red:…)"_s};
    const QList<ColorFormat> all = ColorFormat::allCases();
    ASSERT_EQ(all.size(), labels.size());
    for (int raw = 0; raw < all.size(); ++raw) {
        // The position in the list has to equal the raw value, which is also what the preferences
        // store. A format inserted in the middle would change the meaning of choices already
        // saved.
        EXPECT_EQ(all[raw].raw(), raw);
        EXPECT_EQ(all[raw].name(), labels[raw]);
        EXPECT_EQ(ColorFormat::fromRaw(raw), all[raw]);
    }
    for (const qint64 raw : {-1LL, 7LL, 1000LL})
        EXPECT_FALSE(ColorFormat::fromRaw(raw).has_value()) << raw;
}

TEST(ColorFormat, CurrentIsTheStoredChoiceOrHex)
{
    // The raw values run from 0 to 6, so 7 and -1 lie just outside them. Both fall back to hex.
    const std::pair<qint64, ColorFormat> cases[] = {{3, ColorFormat::plainRGB},
                                                    {6, ColorFormat::uiColor},
                                                    {0, ColorFormat::hex},
                                                    {7, ColorFormat::hex},
                                                    {-1, ColorFormat::hex}};
    for (const auto &[stored, expected] : cases) {
        Prefs::setColorFormat(stored);
        EXPECT_EQ(ColorFormat::current(), expected) << stored;
    }
    // The setting is shared by the whole process, so the -1 from the last case is replaced by the
    // value for hex.
    Prefs::setColorFormat(0);
}

TEST(ColorNames, NearestNameWithEarlierRowWinningTies)
{
    struct Case {
        int r, g, b;
        QString key;
    };
    // Red, green and blue differences are squared and weighted 2, 4 and 3. For a grey against
    // black the weights add up, which is where the factor 9 below comes from. A green gap of 20
    // costs 4·20² = 1600, and one of 40 costs 6400.
    const Case cases[] = {
        {128, 128, 128, u"灰色"_s}, // exact
        {255, 255, 0, u"黄色"_s},   // green 20 away from 黄色, 40 from 金色
        {0, 0, 0, u"黑色"_s},
        {255, 255, 255, u"白色"_s},
        {250, 10, 10, u"红色"_s},
        {120, 80, 50, u"咖啡"_s},
        // Exactly between 黑色 and 深灰 (9·32² from both): the earlier row.
        {32, 32, 32, u"黑色"_s},
        // Green weighs most: pure green is nearer 绿色 than 薄荷绿, whose green matches.
        {0, 255, 0, u"绿色"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorNames::key(c.r, c.g, c.b).toStdString(), c.key.toStdString())
            << c.r << "," << c.g << "," << c.b;
}

TEST(ColorNames, TableOf36DistinctColoursEachNamingItself)
{
    const auto table = ColorNames::table();
    ASSERT_EQ(table.size(), 36u);
    EXPECT_EQ(table.front().key, u"黑色"_s);
    EXPECT_EQ(table.back().key, u"洋红"_s);
    // A row is at distance 0 from its own colour, so the lookup has to return its index. If two
    // rows had the same colour, the later one would fail here, because the earlier wins the tie.
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(ColorNames::nearestIndex(table[i].red, table[i].green, table[i].blue),
                  static_cast<int>(i))
            << table[i].key.toStdString();
}

TEST(ColorNames, TieBetweenAnyTwoRowsGoesToTheEarlier)
{
    // Midpoints of row pairs whose components differ by even amounts are equally far from
    // both rows; when no third row is nearer, the earlier one must win.
    const auto table = ColorNames::table();
    // The square root is left out, as it would not change which row is nearer. The largest
    // possible value, 9·255² = 585225, fits easily in an int.
    const auto distance = [](const ColorNames::Entry &e, int r, int g, int b) {
        return 2 * (r - e.red) * (r - e.red) + 4 * (g - e.green) * (g - e.green) +
               3 * (b - e.blue) * (b - e.blue);
    };
    int ties = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        for (size_t j = i + 1; j < table.size(); ++j) {
            const int r = table[i].red + table[j].red;
            const int g = table[i].green + table[j].green;
            const int b = table[i].blue + table[j].blue;
            // These are still sums, and an odd one has no whole midpoint. Between 0 and 33, for
            // example, 16 is 16 away from one and 17 from the other, so there would be no tie to
            // test.
            if (r % 2 || g % 2 || b % 2)
                continue;
            const int d = distance(table[i], r / 2, g / 2, b / 2);
            bool thirdNearer = false;
            // A row before i would win even at the same distance, so equality is enough to rule
            // the pair out.
            for (size_t k = 0; k < i && !thirdNearer; ++k)
                thirdNearer = distance(table[k], r / 2, g / 2, b / 2) <= d;
            // A row after i loses a tie against it, so here only a strictly nearer one rules the
            // pair out.
            for (size_t k = i + 1; k < table.size() && !thirdNearer; ++k)
                thirdNearer = k != j && distance(table[k], r / 2, g / 2, b / 2) < d;
            if (thirdNearer)
                continue;
            ++ties;
            EXPECT_EQ(ColorNames::nearestIndex(r / 2, g / 2, b / 2), static_cast<int>(i))
                << table[i].key.toStdString() << " / " << table[j].key.toStdString();
        }
    }
    // If each pair were skipped, the loops would check nothing and the test would still pass; this
    // makes sure that at least one tie was tried.
    EXPECT_GT(ties, 0);
}

/*
 * Table-driven checks of the pure rules behind the settings pages, with no window or X server.
 * Values go in as a control would deliver them, a slider position or typed text, and the number to
 * store comes out. The slider text is then checked on that stored number, since the page shows
 * what was kept and not where the slider stands. Label widening, control frames and page height
 * are checked as plain arithmetic on language, index and content height.
 */
#include "settings/SettingsRules.h"

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::settings;

TEST(SettingsRules, SlidersStoreRoundedValuesAndShowThem)
{
    struct ShadowCase {
        double slider;
        double stored;
        const char *shown;
    };
    // Halves round up: 12.5 becomes 13, while 12.49 stays at 12.
    const ShadowCase shadows[] = {
        {12.5, 13, "13 pt"}, {12.49, 12, "12 pt"},   {6, 6, "6 pt"},
        {39.5, 40, "40 pt"}, {18.0001, 18, "18 pt"},
    };
    for (const ShadowCase &c : shadows) {
        EXPECT_EQ(shadowSizeOf(c.slider), c.stored) << c.slider;
        EXPECT_EQ(shadowSizeText(shadowSizeOf(c.slider)), QString::fromLatin1(c.shown));
    }
    // A size stored elsewhere with a fraction shows its whole part.
    EXPECT_EQ(shadowSizeText(18.9), QStringLiteral("18 pt"));

    struct QualityCase {
        double slider;
        double stored;
        const char *shown;
    };
    // Two decimals are kept, rounded in one step: 0.8449 gives 0.84, where rounding first to 0.845
    // would give 0.85.
    const QualityCase qualities[] = {
        {0.574, 0.57, "57%"}, {0.576, 0.58, "58%"}, {0.5, 0.5, "50%"},
        {1.0, 1.0, "100%"},   {0.9, 0.9, "90%"},    {0.8449, 0.84, "84%"},
    };
    for (const QualityCase &c : qualities) {
        EXPECT_DOUBLE_EQ(jpegQualityOf(c.slider), c.stored) << c.slider;
        EXPECT_EQ(jpegQualityText(jpegQualityOf(c.slider)), QString::fromLatin1(c.shown));
    }
    // A stored quality with more decimals shows the nearest percentage.
    EXPECT_EQ(jpegQualityText(0.876), QStringLiteral("88%"));
}

TEST(SettingsRules, PresetSizeReadsWholeNumbersAndClamps)
{
    struct Case {
        const char *text;
        qint64 stored;
    };
    // Text that cannot be read counts as 0 and is then clamped like a number, so "abc" and "-5"
    // both end at 20. The largest 64-bit value still parses and clamps down to 10000, while a
    // longer number fails to parse and ends at the lower bound.
    const Case cases[] = {
        {"500", 500},
        {"+300", 300},
        {"-5", 20},
        {"15000", 10000},
        {"20", 20},
        {"10000", 10000},
        {"19", 20},
        {"abc", 20},
        {"", 20},
        {" 500", 20}, // blanks are not digits
        {"500 ", 20},
        {"50.5", 20}, // no decimal point
        {"1e3", 20},
        {"+", 20},
        {"+-5", 20},
        {"0x10", 20},
        {"９００", 20},               // digits of other scripts do not count
        {"99999999999999999999", 20}, // beyond 64 bits reads as 0
        {"9223372036854775807", 10000},
        {"-9223372036854775808", 20},
        {"000450", 450},
    };
    for (const Case &c : cases)
        EXPECT_EQ(presetSizeOf(QString::fromUtf8(c.text)), c.stored) << c.text;
}

TEST(SettingsRules, LabelsWidenForEnglishAndJapanese)
{
    EXPECT_EQ(labelWidening(AppLanguage::zh), 0);
    EXPECT_EQ(labelWidening(AppLanguage::en), 60);
    EXPECT_EQ(labelWidening(AppLanguage::ja), 60);
}

TEST(SettingsRules, ShortcutsPageHasTwoColumnsAndTheResetButtonBelow)
{
    struct Case {
        int index;
        QRect label;
        QRect recorder;
    };
    // Even indexes go left and odd ones right, with rows 40 apart. Index 9 is row 4 of the right
    // column: 50 + 4 * 40 = 210. A label sits 5 below its recorder's top, which centres 18 in 28.
    const Case cases[] = {
        {0, {36, 55, 160, 18}, {196, 50, 150, 28}},
        {1, {376, 55, 160, 18}, {536, 50, 150, 28}},
        {2, {36, 95, 160, 18}, {196, 90, 150, 28}},
        {9, {376, 215, 160, 18}, {536, 210, 150, 28}},
        {10, {36, 255, 160, 18}, {196, 250, 150, 28}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hotKeyLabelFrame(c.index), c.label) << c.index;
        EXPECT_EQ(hotKeyRecorderFrame(c.index), c.recorder) << c.index;
    }
    // Eleven actions need six rows, the last one half filled: 50 + 6 * 40 = 290. Ten fill five
    // rows and give 250.
    EXPECT_EQ(hotKeyResetY(11), 290);
    EXPECT_EQ(hotKeyResetY(10), 250);
    // The shortcuts page ends at 322 and sets the height every page shares.
    EXPECT_EQ(pageHeight(290 + 32), 390);
    // 390 is a floor for short pages; content that ends at 400 gets 30 more below it.
    EXPECT_EQ(pageHeight(118), 390);
    EXPECT_EQ(pageHeight(400), 430);
}

/*
 * Drives the preference codecs directly with tables of stored text or JSON values and the result
 * expected for them, where an empty optional means the input is refused. Hot keys, regions and
 * colours are also encoded, and the text is decoded again to show that nothing is lost on the way.
 * The JSON readings are tried in two families on the same input: one converts between kinds, the
 * other demands the right kind. No preference store takes part. The one piece of shared state is
 * the language override in the provider test, which has to be dropped again before that test ends.
 */
#include "core/PrefCodecs.h"
#include "core/AIProvider.h"
#include "core/AppLanguage.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

using namespace vistrel;

namespace {

std::string show(const QString &text)
{
    // The conversion yields UTF-8, so symbols such as ⌥ and Chinese text stay readable in a
    // failure message.
    return text.toStdString();
}

} // namespace

TEST(HotKeyCodec, DecodesWellFormedTextAndRejectsTheRest)
{
    struct Case {
        QString stored;
        std::optional<HotKeyTriple> expected;
    };
    // The first two non-empty parts are the numbers and whatever follows is the display, commas
    // included. In ",0,,2048,,A" the empty parts before 0 and before 2048 are passed over, the
    // comma after 2048 ends the second number, and ",A" is left. Numbers may carry one sign but no
    // blanks, fraction or second sign. 9223372036854775808 is one more than a qint64 can hold, so
    // it is refused rather than wrapped or clamped.
    const Case cases[] = {
        {"0,2048,⌥A", HotKeyTriple{0, 2048, "⌥A"}},
        {"43,256,⌘,", HotKeyTriple{43, 256, "⌘,"}}, // the comma key keeps its comma
        {"43,4096,Ctrl+,", HotKeyTriple{43, 4096, "Ctrl+,"}},
        {"0,2048,A,B", HotKeyTriple{0, 2048, "A,B"}},   // at most two splits
        {",0,,2048,,A", HotKeyTriple{0, 2048, ",A"}},   // empty parts are not counted
        {"-1,0,未设置", HotKeyTriple{-1, 0, "未设置"}}, // a cleared shortcut
        {"+5,-0,F5", HotKeyTriple{5, 0, "F5"}},
        {"9223372036854775807,0,A", HotKeyTriple{std::numeric_limits<qint64>::max(), 0, "A"}},
        {"0,2048", std::nullopt},
        {"0,2048,", std::nullopt},
        {"x,2048,⌥A", std::nullopt},
        {"0,20x8,⌥A", std::nullopt},
        {"0 ,2048,A", std::nullopt},
        {"1.5,2048,A", std::nullopt},
        {"+,2048,A", std::nullopt},
        {"+-1,2048,A", std::nullopt},
        {"9223372036854775808,0,A", std::nullopt},
        {"", std::nullopt},
        {",,,", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeHotKey(c.stored), c.expected) << show(c.stored);
}

TEST(HotKeyCodec, EncodesAsDecimalNumbersAndTheDisplayAndReadsBack)
{
    // The display goes last and unescaped. That is what lets a display containing a comma survive
    // the round trip below: the decoder stops splitting before it reaches that part.
    EXPECT_EQ(encodeHotKey({0, 2048, "⌥A"}), "0,2048,⌥A");
    EXPECT_EQ(encodeHotKey({-1, 0, "未设置"}), "-1,0,未设置");
    for (const HotKeyTriple &triple :
         {HotKeyTriple{43, 4096, "Ctrl+,"}, HotKeyTriple{-1, 0, "未设置"},
          HotKeyTriple{122, 768, "Super+Shift+F1"}})
        EXPECT_EQ(decodeHotKey(encodeHotKey(triple)), triple) << show(triple.display);
}

TEST(LastRegionCodec, DecodesFiveNumbersWithAValidDisplayAndAUsableRectangle)
{
    struct Case {
        QString stored;
        std::optional<LastRegion> expected;
    };
    // The numbers are display, x, y, width and height, and exactly five must remain once
    // unreadable parts are dropped. The display is cut to a whole number before its range is
    // judged, so -0.5 becomes 0 and passes while -1 fails, and 4294967295.9 still fits 32 unsigned
    // bits while 4294967296 does not. The origin may be negative, but width and height must be
    // above zero and everything must be finite.
    const Case cases[] = {
        {"2,10,20,30,40", LastRegion{2, QRectF(10, 20, 30, 40)}},
        {"2,10,abc,20,30,40", LastRegion{2, QRectF(10, 20, 30, 40)}}, // non-numbers skipped
        {"2,,10,20,30,40,", LastRegion{2, QRectF(10, 20, 30, 40)}},   // empty parts dropped
        {"1,120.0,80.0,640.0,360.0", LastRegion{1, QRectF(120, 80, 640, 360)}},
        {"2,-10,-20.5,30,40", LastRegion{2, QRectF(-10, -20.5, 30, 40)}},
        {"2,1e1,+20,30,40", LastRegion{2, QRectF(10, 20, 30, 40)}},
        {"-0.5,10,20,30,40", LastRegion{0, QRectF(10, 20, 30, 40)}}, // cut toward zero
        {"4294967295.9,1,2,3,4", LastRegion{4294967295u, QRectF(1, 2, 3, 4)}},
        {"-1,10,20,30,40", std::nullopt},
        {"4294967296,10,20,30,40", std::nullopt},
        {"2,10,20,30", std::nullopt},
        {"2,10,20,30,40,50", std::nullopt},
        {"2, 10,20,30,40", std::nullopt}, // " 10" is not a number, leaving four
        {"nan,10,20,30,40", std::nullopt},
        {"2,inf,20,30,40", std::nullopt},
        {"2,10,20,30,-inf", std::nullopt},
        {"2,10,20,1e400,40", std::nullopt},
        {"2,10,20,0,40", std::nullopt},
        {"2,10,20,30,-40", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeLastRegion(c.stored), c.expected) << show(c.stored);
}

TEST(LastRegionCodec, EncodesShortestExactRealsWithWholeNumbersKeepingTheirPoint)
{
    // The display is written as a plain integer and the four reals always show a fraction, so 120
    // becomes "120.0". Settings already on disk have this form, so a change in formatting shows up
    // here.
    EXPECT_EQ(encodeLastRegion({1, QRectF(120, 80, 640, 360)}), "1,120.0,80.0,640.0,360.0");
    EXPECT_EQ(encodeLastRegion({0, QRectF(0.1, -2.5, 0.001, 1234.5678)}),
              "0,0.1,-2.5,0.001,1234.5678");
    // These values need all their digits: 0.1 + 0.2 is 0.30000000000000004, and text cut to 15
    // digits would read back as 0.3, a different double. The sizes 1e-7 and 1e16 cover very small
    // and very large magnitudes.
    for (const QRectF &rect : {QRectF(0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1e-7),
                               QRectF(-1e16, 12345.678901234567, 1e16, 3.5)}) {
        // 4294967295 is the largest display number the decoder accepts, so the upper end of the
        // range makes the round trip too.
        const LastRegion region{4294967295u, rect};
        const auto back = decodeLastRegion(encodeLastRegion(region));
        // This has to stop the test on failure, because the lines below dereference the optional.
        ASSERT_TRUE(back) << show(encodeLastRegion(region));
        EXPECT_EQ(back->display, region.display);
        // Exact, not fuzzy: the text must read back to the very same doubles.
        EXPECT_EQ(back->rect.x(), rect.x());
        EXPECT_EQ(back->rect.y(), rect.y());
        EXPECT_EQ(back->rect.width(), rect.width());
        EXPECT_EQ(back->rect.height(), rect.height());
    }
}

TEST(StoredValueReadings, PlatformReadingsConvertWhileTypedReadingsDemandTheKind)
{
    // NaN can mark "no typed real" because no row expects it as a real result. It compares unequal
    // even to itself, so the loop has to ask isnan instead of comparing.
    const double nothing = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        QJsonValue stored;
        bool platformBool;
        qint64 platformInteger;
        std::optional<bool> asBool;
        std::optional<qint64> asInteger;
        double asReal; // NaN: no typed real
    };
    // Platform integers are cut toward zero (-2.7 gives -2) and clamped (1e300 gives the largest
    // qint64). Text counts as a number only if all of it is one, so "3abc" gives 0. "YES" is true
    // as a Boolean yet 0 as an integer, so the two platform readings do not follow from each
    // other. 2^53+1 stays exact as an integer, but as a real it rounds to 9007199254740992, the
    // nearest double.
    const Case cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), false, 0, {}, {}, nothing},
        {"null", QJsonValue(QJsonValue::Null), false, 0, {}, {}, nothing},
        {"true", true, true, 1, true, {}, nothing},
        {"false", false, false, 0, false, {}, nothing},
        {"3", 3, true, 3, {}, 3, 3},
        {"0", 0, false, 0, {}, 0, 0},
        {"400.0", 400.0, true, 400, {}, 400, 400},
        {"2.7", 2.7, true, 2, {}, {}, 2.7},
        {"-2.7", -2.7, true, -2, {}, {}, -2.7},
        {"1e300", 1e300, true, std::numeric_limits<qint64>::max(), {}, {}, 1e300},
        {"2^53+1",
         qint64(9007199254740993),
         true,
         9007199254740993,
         {},
         9007199254740993,
         9007199254740992.0},
        {"text 3", "3", true, 3, {}, {}, nothing},
        {"text  -3 ", " -3 ", true, -3, {}, {}, nothing},
        {"text 3.9", "3.9", true, 3, {}, {}, nothing},
        {"text 0", "0", false, 0, {}, {}, nothing},
        {"text YES", "YES", true, 0, {}, {}, nothing},
        {"text true", "true", true, 0, {}, {}, nothing},
        {"text no", "no", false, 0, {}, {}, nothing},
        {"text abc", "abc", false, 0, {}, {}, nothing},
        {"text 3abc", "3abc", false, 0, {}, {}, nothing},
        {"text inf", "inf", false, 0, {}, {}, nothing},
        {"empty text", "", false, 0, {}, {}, nothing},
        {"list", QJsonArray{1}, false, 0, {}, {}, nothing},
    };
    for (const Case &c : cases) {
        // Several checks share a row, so the trace names the row that failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platformBoolOf(c.stored), c.platformBool);
        EXPECT_EQ(platformIntegerOf(c.stored), c.platformInteger);
        EXPECT_EQ(typedBool(c.stored), c.asBool);
        EXPECT_EQ(typedInteger(c.stored), c.asInteger);
        // The absent case is checked as an empty optional, which keeps "no real here" apart from a
        // real of 0.
        if (std::isnan(c.asReal))
            EXPECT_FALSE(typedReal(c.stored));
        else
            EXPECT_EQ(typedReal(c.stored), c.asReal);
    }
}

TEST(ColorText, ReadsSixHexDigitsWithOptionalHashAndBlanks)
{
    struct Case {
        QString text;
        std::optional<QColor> expected;
    };
    // Spaces and tabs around the text are trimmed and one hash may be left out, but exactly six
    // hex digits must remain. The short form "#F60" is therefore refused, not widened to FF6600.
    const Case cases[] = {
        {"#FF6600", QColor(255, 102, 0)},   {" #ff6600 ", QColor(255, 102, 0)},
        {"\t00fF0a\t", QColor(0, 255, 10)}, {"#F60", std::nullopt},
        {"#FF66000", std::nullopt},         {"#FF66G0", std::nullopt},
        {"\n#FF6600", std::nullopt}, // line breaks are not blanks here
        {"##FF6600", std::nullopt},         {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorFromHexText(c.text), c.expected) << show(c.text);
}

TEST(ColorText, WritesUpperCaseHexCuttingComponentsTowardZero)
{
    EXPECT_EQ(hexTextOf(QColor(255, 102, 0)), "#FF6600");
    // Half of 255 is 127.5, cut to 127 or 7F, and 0.999 of 255 is about 254.7, cut to 254 or FE.
    // Rounding to nearest would give 80 and FF instead.
    EXPECT_EQ(hexTextOf(QColor::fromRgbF(0.5f, 0.999f, 0)), "#7FFE00");
    // Every 8-bit component survives the trip through the colour's own storage.
    for (int v = 0; v < 256; ++v) {
        // Because components are cut and not rounded, one that came back from storage a hair below
        // v would be written as v - 1. Running red and blue upward and green downward tries all
        // 256 values in all three channels.
        const QString text = hexTextOf(QColor(v, 255 - v, v));
        ASSERT_EQ(colorFromHexText(text), QColor(v, 255 - v, v)) << show(text);
    }
}

TEST(AIProviderValues, RawValuesTitlesBasesModelsAndHints)
{
    // The lists are compared element by element, so the order of the providers is fixed here as
    // well as their number.
    ASSERT_EQ(AIProviders::allCases(), (QList<AIProvider>{AIProvider::gemini, AIProvider::qwen,
                                                          AIProvider::doubao, AIProvider::openai}));
    for (const AIProvider provider : AIProviders::allCases()) {
        EXPECT_EQ(AIProviders::fromRawValue(AIProviders::rawValue(provider)), provider);
        EXPECT_TRUE(AIProviders::defaultBase(provider).startsWith("https://"));
    }
    // Raw values match exactly: a different case or a blank on either side is refused, not tidied
    // up.
    for (const char *raw : {"Gemini", "", " qwen", "openai ", "gpt"})
        EXPECT_FALSE(AIProviders::fromRawValue(raw)) << show(raw);

    // Each language writes the service's name with its own brackets.
    for (const auto &[language, title] : {std::pair{AppLanguage::zh, "Gemini（Nano Banana）"},
                                          std::pair{AppLanguage::en, "Gemini (Nano Banana)"},
                                          std::pair{AppLanguage::ja, "Gemini（Nano Banana）"}}) {
        // The override outlives this call and affects later titles in the same process, so the
        // reset after the loop is part of the test.
        AppLanguages::setCurrentForTesting(language);
        EXPECT_EQ(AIProviders::title(AIProvider::gemini), QString::fromUtf8(title));
        for (const AIProvider provider : AIProviders::allCases()) {
            const QString t = AIProviders::title(provider);
            // Half-width brackets belong to the English titles alone. The next check counts both
            // widths together, so an opening bracket without its partner is noticed in any of the
            // languages.
            EXPECT_EQ(t.contains(u'('), language == AppLanguage::en) << t.toStdString();
            EXPECT_EQ(t.count(u'(') + t.count(u'（'), t.count(u')') + t.count(u'）'))
                << t.toStdString();
        }
    }
    // Drops the override, so tests that run later do not inherit the last language of the loop,
    // Japanese.
    AppLanguages::setCurrentForTesting(std::nullopt);
    EXPECT_EQ(AIProviders::defaultBase(AIProvider::gemini),
              "https://generativelanguage.googleapis.com");
    // Just the end of the path is pinned for these three, which leaves the host free to change.
    EXPECT_TRUE(AIProviders::defaultBase(AIProvider::qwen).endsWith("/api/v1"));
    EXPECT_TRUE(AIProviders::defaultBase(AIProvider::doubao).endsWith("/api/v3"));
    EXPECT_TRUE(AIProviders::defaultBase(AIProvider::openai).endsWith("/v1"));
    EXPECT_EQ(AIProviders::defaultModel(AIProvider::doubao), "doubao-seedream-4-0-250828");
    EXPECT_TRUE(AIProviders::keyHint(AIProvider::gemini).startsWith("AIza…"));
    EXPECT_TRUE(AIProviders::keyHint(AIProvider::openai).startsWith("sk-…"));
}

TEST(AISettingNames, GeminiUsesTheBaseOthersAppendTheirRawValue)
{
    // Gemini's settings live under the bare name and the others add a dot and their raw value.
    // Renaming a raw value would therefore also move the keys under which that provider's settings
    // are looked up.
    EXPECT_EQ(aiSettingName("aiModel", AIProvider::gemini), "aiModel");
    EXPECT_EQ(aiSettingName("aiModel", AIProvider::qwen), "aiModel.qwen");
    EXPECT_EQ(aiSettingName("aiBaseURL", AIProvider::doubao), "aiBaseURL.doubao");
    EXPECT_EQ(aiSettingName("aiKey", AIProvider::openai), "aiKey.openai");
}

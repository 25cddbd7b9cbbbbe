#include "translate/TranslateRules.h"

#include "core/Localization.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

TEST(TranslateRules, detectionAndDefaultTarget)
{
    const struct {
        const char16_t *text;
        bool chinese;
        bool traditional;
        const char16_t *target;
    } cases[] = {
        {u"Hello world", false, false, u"zh-Hans"},
        {u"你好 abc", true, false, u"en"},         // Han 2, other letters 3: 4 ≥ 3
        {u"Hello 你好", false, false, u"zh-Hans"}, // Han 2, other letters 5
        {u"123", false, false, u"zh-Hans"},
        {u"", false, false, u"zh-Hans"},
        {u"日本語です", true, true, u"en"}, // Han 3, kana 2; 語 is a traditional form
        {u"こんにちは", false, false, u"zh-Hans"},
        {u"这个软件们", true, false, u"en"},
        {u"這個軟體", true, true, u"en"},
        {u"這个", true, false, u"en"}, // one marker each: Simplified
        {u"你好", true, false, u"en"}, // no marker at all: Simplified
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(mostlyChinese(text), c.chinese);
        EXPECT_EQ(mostlyTraditional(text), c.traditional);
        EXPECT_EQ(kTranslateTargets[size_t(defaultTargetRow(text))].code, QStringView(c.target));
    }
}

TEST(TranslateRules, sourceLanguageFromTheDetectedCode)
{
    EXPECT_EQ(sourceLanguage(QStringLiteral("zh"), QStringLiteral("這個")),
              QStringLiteral("zh-Hant"));
    EXPECT_EQ(sourceLanguage(QStringLiteral("zh-Hant"), QStringLiteral("这个")),
              QStringLiteral("zh-Hans"));
    // Without a marker of either script (你好, 設定) the text is Chinese of either script,
    // never called Simplified.
    EXPECT_EQ(sourceLanguage(QStringLiteral("zh"), QStringLiteral("你好")), QStringLiteral("zh"));
    EXPECT_EQ(sourceLanguage(QStringLiteral("zh"), QStringLiteral("設定")), QStringLiteral("zh"));
    EXPECT_EQ(sourceLanguage(QStringLiteral("zh"), QStringLiteral("這个")), QStringLiteral("zh"));
    EXPECT_EQ(languageLabel(QStringLiteral("zh")), L(QStringLiteral("中文")));
    EXPECT_EQ(sourceLanguage(QStringLiteral("fr"), QStringLiteral("bonjour")),
              QStringLiteral("fr"));
    EXPECT_EQ(sourceLanguage(QString(), QStringLiteral("123")), QStringLiteral("en"));
}

} // namespace
} // namespace vistrel

/*
 * Pins down how a language tag is reduced to the name the engines go by, and that text recognition
 * follows the same reduction. The first test compares a table of tags with their results; the
 * second feeds its Chinese tags to both functions and compares the outcomes.
 */
#include "platform/LanguageTag.h"
#include "platform/TesseractRecognizer.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// Both engines read tags this way: the primary language, with Chinese kept apart by script.
TEST(LanguageTag, NormalizesToTheLanguageTheEnginesTellApart)
{
    // A script in the tag outranks the region: zh-HK alone gives zh-Hant, but zh-Hans-HK stays
    // zh-Hans. Letter case makes no difference, and an empty tag stays empty.
    const struct {
        const char *tag;
        const char *language;
    } cases[] = {
        {"en", "en"},
        {"en-US", "en"},
        {"EN-gb", "en"},
        {"fr-FR", "fr"},
        {"ja-JP", "ja"},
        {"ko", "ko"},
        {"ru-RU", "ru"},
        {"zh", "zh-Hans"},
        {"zh-CN", "zh-Hans"},
        {"zh-Hans", "zh-Hans"},
        {"zh-Hans-SG", "zh-Hans"},
        {"zh-Hant", "zh-Hant"},
        {"ZH-HANT", "zh-Hant"},
        {"zh-Hant-MO", "zh-Hant"},
        {"zh-TW", "zh-Hant"},
        {"zh-HK", "zh-Hant"},
        {"zh-tw", "zh-Hant"},
        {"zh-MO", "zh-Hant"},
        {"zh-Hans-HK", "zh-Hans"},
        {"zh-Hant-CN", "zh-Hant"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(normalizedLanguage(QString::fromUtf8(c.tag)), QString::fromUtf8(c.language));
    }
}

// Recognition picks its Han model by the same reading of a tag as translation.
TEST(LanguageTag, RecognitionChoosesTheHanModelOfTheNormalizedScript)
{
    for (const char *tag : {"zh", "zh-CN", "zh-Hans", "zh-Hant", "zh-TW", "zh-HK"}) {
        const QString language = normalizedLanguage(QString::fromUtf8(tag));
        // Derived from normalizedLanguage rather than written out, so the two cannot drift apart:
        // zh-TW becomes zh-Hant and must select chi_tra+eng.
        const QString expected = language == QLatin1String("zh-Hant")
                                     ? QStringLiteral("chi_tra+eng")
                                     : QStringLiteral("chi_sim+eng");
        EXPECT_EQ(TesseractRecognizer::languageSets({QString::fromUtf8(tag)}),
                  QStringList{expected})
            << tag;
    }
}

} // namespace
} // namespace vistrel

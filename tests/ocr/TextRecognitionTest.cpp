/*
 * Pins the order inUserOrder gives a list of language tags for a desktop's languages, first on the
 * list from ocrLanguages() and then on one with another language between the Chinese tags.
 */
#include "ocr/TextRecognition.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// Of the two Chinese scripts, the desktop's comes first; everything else keeps its place.
TEST(TextRecognition, theDesktopsChineseScriptIsWeighedFirst)
{
    const QStringList window = ocrLanguages();
    // Written out in full, so a language added to ocrLanguages() has to be added here too.
    const QStringList traditionalFirst{QStringLiteral("zh-Hant"), QStringLiteral("zh-Hans"),
                                       QStringLiteral("en-US"), QStringLiteral("ja-JP"),
                                       QStringLiteral("ko-KR")};
    // The first Chinese tag decides, even behind another language: en-GB, zh-TW puts zh-Hant
    // first, while zh-CN, zh-TW changes nothing. A bare zh, no Chinese tag or an empty list also
    // leaves the order alone.
    const struct {
        QStringList desktop;
        QStringList expected;
    } cases[] = {
        {{QStringLiteral("zh-TW")}, traditionalFirst},
        {{QStringLiteral("zh-Hant-HK"), QStringLiteral("en-US")}, traditionalFirst},
        {{QStringLiteral("en-GB"), QStringLiteral("zh-TW")}, traditionalFirst},
        {{QStringLiteral("zh-CN"), QStringLiteral("zh-TW")}, window},
        {{QStringLiteral("zh")}, window},
        {{QStringLiteral("en-US")}, window},
        {{}, window},
    };
    for (const auto &c : cases)
        EXPECT_EQ(inUserOrder(window, c.desktop), c.expected) << c.desktop.join(u',').toStdString();

    // The translation window's longer list: only the two Chinese tags trade places.
    const QStringList translate{QStringLiteral("zh-Hans"), QStringLiteral("fr-FR"),
                                QStringLiteral("zh-Hant"), QStringLiteral("en-US")};
    // zh-Hant moves from index 2 to directly before zh-Hans, so zh-Hans and fr-FR each shift down
    // one; a plain swap, leaving fr-FR at index 1, would fail.
    EXPECT_EQ(inUserOrder(translate, {QStringLiteral("zh-TW")}),
              (QStringList{QStringLiteral("zh-Hant"), QStringLiteral("zh-Hans"),
                           QStringLiteral("fr-FR"), QStringLiteral("en-US")}));
}

} // namespace
} // namespace vistrel

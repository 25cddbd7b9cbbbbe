#include "feedback/FeedbackText.h"

#include <gtest/gtest.h>

using namespace vistrel;

// Lengths are what the user sees: a flag, a skin-toned thumb, an accented letter written in
// two code points and a Windows line break are one character each.
TEST(FeedbackText, CountsGraphemeClusters)
{
    struct Case {
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("ab"), 2},
        {QStringLiteral("问题"), 2},
        {QStringLiteral("👍🏽"), 1},
        {QStringLiteral("🇯🇵🇨🇳"), 2},
        {QStringLiteral("e\u0301"), 1},
        {QStringLiteral("a\r\nb"), 3},
        {QStringLiteral("👨‍👩‍👧"), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(characterCount(c.text), c.count) << c.text.toStdString();
}

TEST(FeedbackText, CutsWithoutSplittingACharacter)
{
    EXPECT_EQ(firstCharacters(QStringLiteral("a👍🏽bc"), 2), QStringLiteral("a👍🏽"));
    EXPECT_EQ(firstCharacters(QStringLiteral("e\u0301x"), 1), QStringLiteral("e\u0301"));
    EXPECT_EQ(firstCharacters(QStringLiteral("short"), 100), QStringLiteral("short"));
    EXPECT_EQ(firstCharacters(QStringLiteral("abc"), 0), QString());
}

TEST(FeedbackText, TrimsUnicodeSpaceAndLineBreaks)
{
    EXPECT_EQ(trimmedText(QStringLiteral("\u3000\t x y \u00A0\u2028\r\n\u0085")),
              QStringLiteral("x y"));
    EXPECT_EQ(trimmedText(QStringLiteral(" \n ")), QString());
}

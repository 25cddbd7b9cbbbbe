/*
 * Checks the translation tables and the lookup and formatting built on them. The first group of
 * tests goes through the rows as data: their order, completeness, placeholders, wording and
 * brackets. The second group calls translate, L, LF and the installation of Qt's own translations.
 * L and LF take no language, as they answer in the one set for the whole process, so the tests
 * that use them first force a language through LanguageScope and leave it again at the end of the
 * block.
 */
#include "core/Localization.h"
#include "core/AppLanguage.h"
#include "core/L10nTables.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstring>

using namespace vistrel;

namespace {

// The only key whose caller formats it with numbers; every other key takes "%@" and "%%".
const QString numericKey = QStringLiteral("时长 %d:%02d，%.1f MB");

// Lists the printf-style placeholders in order of appearance, so comparing two lists checks their
// kind, number and order at once. "%@%%" gives "%@" and "%%". A blank is a valid flag, so a text
// like "50% discount" yields "% d" and would need "%%" instead.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(%(?:@|%|[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfFgGaAcsp]))"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    return found;
}

// Forces the interface language for one test and gives the process language back after.
class LanguageScope {
public:
    // Scopes do not nest: the destructor passes nullopt rather than the value from before, so an
    // inner scope would also end the outer one. Tests that need several languages use one block
    // after another.
    explicit LanguageScope(AppLanguage language) { AppLanguages::setCurrentForTesting(language); }
    ~LanguageScope() { AppLanguages::setCurrentForTesting(std::nullopt); }
};

} // namespace

TEST(L10nTables, KeysAreUniqueAndInCodePointOrder)
{
    const auto rows = l10nRows();
    // The loop below compares nothing when there are no rows, so an empty table would pass
    // unnoticed.
    ASSERT_FALSE(rows.empty());
    for (size_t i = 1; i < rows.size(); ++i) {
        // strcmp compares bytes as unsigned values, and UTF-8 bytes sort in the order of their
        // code points. Equal keys give 0, so the strict comparison rules out duplicates as well.
        EXPECT_LT(std::strcmp(rows[i - 1].key, rows[i].key), 0)
            << "row \"" << rows[i].key << "\" belongs before \"" << rows[i - 1].key << "\"";
    }
}

TEST(L10nTables, EveryRowHasBothTranslations)
{
    for (const L10nRow &row : l10nRows()) {
        EXPECT_GT(std::strlen(row.key), 0u);
        EXPECT_GT(std::strlen(row.en), 0u) << "no English text for \"" << row.key << "\"";
        EXPECT_GT(std::strlen(row.ja), 0u) << "no Japanese text for \"" << row.key << "\"";
    }
    const auto &en = l10nTable(AppLanguage::en);
    const auto &ja = l10nTable(AppLanguage::ja);
    // Equal sizes show that no row was lost on the way into the table.
    EXPECT_EQ(en.size(), qsizetype(l10nRows().size()));
    // L10nKeyScanTest looks up keys in the English table only and depends on both tables having
    // the same ones.
    EXPECT_EQ(QSet<QString>(en.keyBegin(), en.keyEnd()), QSet<QString>(ja.keyBegin(), ja.keyEnd()));
    // The keys are the Chinese texts themselves, so Chinese needs no table.
    EXPECT_TRUE(l10nTable(AppLanguage::zh).isEmpty());
}

TEST(L10nTables, TranslationsKeepThePlaceholdersOfTheirKey)
{
    for (const L10nRow &row : l10nRows()) {
        const QString key = QString::fromUtf8(row.key);
        // LF fills placeholders by position, so a translation that dropped a "%@" would lose its
        // value, and an extra one would come out empty.
        const QStringList expected = placeholders(key);
        EXPECT_EQ(placeholders(QString::fromUtf8(row.en)), expected) << row.key << " / " << row.en;
        EXPECT_EQ(placeholders(QString::fromUtf8(row.ja)), expected) << row.key << " / " << row.ja;
        // LF leaves "%d" and its like as they are, so in any other key they would reach the user
        // unformatted.
        if (key != numericKey) {
            for (const QString &p : expected)
                EXPECT_TRUE(p == QLatin1String("%@") || p == QLatin1String("%%"))
                    << "\"" << row.key << "\" uses " << p.toStdString()
                    << "; LF formats only %@ and %%";
        }
    }
    // Tests the pattern itself. If it stopped matching widths or precisions, both lists above
    // would shrink alike and still be equal.
    EXPECT_EQ(placeholders(numericKey),
              (QStringList{QStringLiteral("%d"), QStringLiteral("%02d"), QStringLiteral("%.1f")}));
}

TEST(L10nTables, TextsUseLinuxKeyNamesAndPlaces)
{
    // Shortcuts are written "Ctrl+Z", "Alt+A"; places are named as on Linux.
    static const QStringList macOnly = {
        QStringLiteral("⌘"),      QStringLiteral("⌥"),      QStringLiteral("⌃"),
        QStringLiteral("⇧"),      QStringLiteral("⏎"),      QStringLiteral("Finder"),
        QStringLiteral("访达"),   QStringLiteral("macOS"),  QStringLiteral("Dock"),
        QStringLiteral("程序坞"), QStringLiteral("菜单栏"), QStringLiteral("menu bar")};
    for (const L10nRow &row : l10nRows()) {
        for (const char *text : {row.key, row.en, row.ja}) {
            const QString t = QString::fromUtf8(text);
            // This is a case-sensitive search for parts of words, so "Dock" would also reject a
            // text with "Docker" in it. The key is checked too, as it is what Chinese users see.
            for (const QString &word : macOnly)
                EXPECT_FALSE(t.contains(word)) << text << " contains " << word.toStdString();
        }
    }
}

TEST(L10nTables, EachLanguageWritesItsOwnBrackets)
{
    // English brackets are half-width; every text closes each bracket in the width it
    // opened it, so no "Gemini（Nano Banana)" mixes the two.
    const auto count = [](const QString &text, QChar c) { return text.count(c); };
    for (const L10nRow &row : l10nRows()) {
        const QString en = QString::fromUtf8(row.en);
        // Only English is barred from full-width brackets; Chinese and Japanese texts may use
        // either width.
        EXPECT_FALSE(en.contains(u'（') || en.contains(u'）')) << row.en;
        for (const char *text : {row.key, row.en, row.ja}) {
            const QString t = QString::fromUtf8(text);
            // Each width is counted by itself. "（Nano Banana)" has one full-width opening and no
            // closing bracket, and the reverse for half-width, so both checks fail although the
            // total is even.
            EXPECT_EQ(count(t, u'('), count(t, u')')) << text;
            EXPECT_EQ(count(t, u'（'), count(t, u'）')) << text;
        }
    }
}

TEST(Localization, LookupFallsBackFromJapaneseToEnglishToTheKey)
{
    // These small tables are passed to translate directly, so the test does not depend on the real
    // rows. Japanese lacks one of the two English keys in order to reach the fallback.
    const QHash<QString, QString> en = {{QStringLiteral("保存"), QStringLiteral("Save")},
                                        {QStringLiteral("复制"), QStringLiteral("Copy")}};
    const QHash<QString, QString> ja = {{QStringLiteral("保存"), QStringLiteral("保存する")}};
    struct Case {
        AppLanguage language;
        const char *key;
        const char *expected;
    };
    // The system value is not resolved to a real language here: translate returns the key, as it
    // does for Chinese.
    const Case cases[] = {
        {AppLanguage::ja, "保存", "保存する"}, // own table
        {AppLanguage::ja, "复制", "Copy"},     // missing in Japanese: English
        {AppLanguage::ja, "关闭", "关闭"},     // in neither: the key
        {AppLanguage::en, "保存", "Save"},     {AppLanguage::en, "关闭", "关闭"},
        {AppLanguage::zh, "保存", "保存"}, // Chinese never looks up
        {AppLanguage::system, "保存", "保存"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(translate(QString::fromUtf8(c.key), c.language, en, ja),
                  QString::fromUtf8(c.expected))
            << AppLanguages::rawValue(c.language).toStdString() << " " << c.key;
    }
}

TEST(Localization, LAnswersInTheProcessLanguage)
{
    // A key without a row must come back unchanged in each language, so a forgotten translation
    // shows Chinese text and not a blank.
    const QString unknown = QStringLiteral("这句话不在表里");
    {
        LanguageScope scope(AppLanguage::en);
        EXPECT_EQ(L(QStringLiteral("保存")), QStringLiteral("Save"));
        // The list separator is an ordinary key, so joined lists get a comma and a blank in
        // English and keep their own mark in Japanese.
        EXPECT_EQ(L(QStringLiteral("、")), QStringLiteral(", "));
        EXPECT_EQ(L(unknown), unknown);
    }
    {
        LanguageScope scope(AppLanguage::ja);
        EXPECT_EQ(L(QStringLiteral("复制")), QStringLiteral("コピー"));
        EXPECT_EQ(L(QStringLiteral("、")), QStringLiteral("、"));
        EXPECT_EQ(L(unknown), unknown);
    }
    {
        LanguageScope scope(AppLanguage::zh);
        EXPECT_EQ(L(QStringLiteral("复制")), QStringLiteral("复制"));
        EXPECT_EQ(L(unknown), unknown);
    }
}

TEST(Localization, LFSubstitutesInOnePass)
{
    LanguageScope scope(AppLanguage::zh); // the formats below are their own text
    struct Case {
        const char *format;
        QStringList arguments;
        const char *expected;
    };
    // Replacing one placeholder after another would fail the row whose arguments are "%@" and
    // "%%": the first step leaves "%@ %@", and the second then fills the inserted text, giving "%%
    // %@".
    const Case cases[] = {
        {"a %@ b %@", {"1", "2"}, "a 1 b 2"},
        {"%@ 和 %@", {"x"}, "x 和 "},           // missing argument: empty
        {"只有 %@", {"x", "y", "z"}, "只有 x"}, // extra arguments: ignored
        {"完成 100%%", {}, "完成 100%"},
        {"%@%%", {"42"}, "42%"},
        {"结尾 %@", {"x"}, "结尾 x"},
        {"单独的 % 号", {"x"}, "单独的 % 号"},
        {"末尾的 %", {"x"}, "末尾的 %"},
        {"%%@", {"x"}, "%@"},             // "%%" first, then a plain "@"
        {"%@ %@", {"%@", "%%"}, "%@ %%"}, // arguments are never formats
        {"%d 和 %s", {"x"}, "%d 和 %s"},  // other placeholders stay
        {"", {"x"}, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LF(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.expected))
            << c.format;
    }
}

TEST(Localization, LFFormatsTheTranslation)
{
    {
        LanguageScope scope(AppLanguage::en);
        EXPECT_EQ(LF(QStringLiteral("快捷键被占用：%@"), {QStringLiteral("Alt+A")}),
                  QStringLiteral("Shortcut already in use: Alt+A"));
        EXPECT_EQ(LF(QStringLiteral("正在导出 GIF… %@%%"), {QStringLiteral("42")}),
                  QStringLiteral("Exporting GIF… 42%"));
        // The English text has no measure word, so only the number is left.
        EXPECT_EQ(LF(QStringLiteral("%@ 张"), {QStringLiteral("3")}), QStringLiteral("3"));
    }
    {
        LanguageScope scope(AppLanguage::ja);
        // Both values go in from left to right, so the Japanese sentence has to name the colour
        // code before the colour name, as the key does.
        EXPECT_EQ(LF(QStringLiteral("已复制颜色 %@（%@）"),
                     {QStringLiteral("#FF6600"), QStringLiteral("橙色")}),
                  QStringLiteral("色 #FF6600（橙色）をコピーしました"));
    }
}

TEST(Localization, QtsOwnTextsFollowTheProcessLanguage)
{
    // Qt's source texts are already English, so there is no file to name.
    EXPECT_EQ(qtTranslationName(AppLanguage::en), QString());
    EXPECT_EQ(qtTranslationName(AppLanguage::ja), QStringLiteral("qtbase_ja"));
    // The texts of dialog buttons and network errors come from Qt's own translations.
    LanguageScope scope(AppLanguage::zh);
    // The call takes no language, so the scope above has to come first. If it fails, the lookups
    // below would only return the English source texts, hence the ASSERT.
    ASSERT_TRUE(installQtTranslations());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Close"), QStringLiteral("关闭"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    // The file dialogs' type column, which Qt's Chinese and Japanese files leave in English,
    // and the locale of their dates and file-type descriptions.
    EXPECT_EQ(
        QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
        QStringLiteral("文件夹"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Unknown"),
              QStringLiteral("未知"));
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QCoreApplication::translate("QFileSystemModel", "Name"), QStringLiteral("名称"));
    EXPECT_TRUE(installQtTranslations()); // once is enough
}

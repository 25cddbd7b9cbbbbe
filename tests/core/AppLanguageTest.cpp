/*
 * Pins down how the language of the interface is parsed, stored, chosen and then kept for the life
 * of a process. The tests of the preference write to the shared preference store, and a scope
 * object puts the old value back. As the language is settled once per process, the last test
 * starts this same program again for each environment. The child runs one disabled test that
 * prints the language before and after a change of preference, and the parent looks for that line
 * in its output.
 */
#include "core/AppLanguage.h"
#include "core/Prefs.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

using namespace vistrel;

namespace {

const QString prefKey = QStringLiteral("appLanguage");

// Puts back whatever the preferences held under "appLanguage" when a test ends.
class PreferenceScope {
public:
    PreferenceScope() : saved(PrefStore::shared().value(prefKey)) {}
    ~PreferenceScope()
    {
        // Undefined means that the key was absent. It is removed again in that case, since storing
        // a value would leave an entry that was not there before.
        if (saved.isUndefined())
            PrefStore::shared().remove(prefKey);
        else
            PrefStore::shared().setValue(prefKey, saved);
    }

private:
    QJsonValue saved;
};

} // namespace

TEST(AppLanguage, RawValuesRoundTripAndNothingElseParses)
{
    for (AppLanguage language : AppLanguages::allCases())
        EXPECT_EQ(AppLanguages::fromRawValue(AppLanguages::rawValue(language)), language);
    // The order counts in this comparison, so moving a language fails here as surely as adding
    // one.
    EXPECT_EQ(AppLanguages::allCases(), (QList<AppLanguage>{AppLanguage::system, AppLanguage::zh,
                                                            AppLanguage::en, AppLanguage::ja}));
    // Parsing a stored value is exact: capitals, a leading space and longer tags are refused. Tags
    // from the system, such as zh-Hant-TW, go through resolve(), which does accept them.
    for (const char *raw : {"", "ZH", "zh-Hans", "fr", " en", "System"})
        EXPECT_FALSE(AppLanguages::fromRawValue(QString::fromUtf8(raw)).has_value()) << raw;
}

TEST(AppLanguage, TitlesNameEachLanguageInItself)
{
    AppLanguages::setCurrentForTesting(AppLanguage::en);
    EXPECT_EQ(AppLanguages::title(AppLanguage::system), QStringLiteral("System default"));
    EXPECT_EQ(AppLanguages::title(AppLanguage::zh), QStringLiteral("简体中文"));
    EXPECT_EQ(AppLanguages::title(AppLanguage::en), QStringLiteral("English"));
    EXPECT_EQ(AppLanguages::title(AppLanguage::ja), QStringLiteral("日本語"));
    // Only the title of the system choice follows the current language. The other titles are the
    // same text under each of them.
    AppLanguages::setCurrentForTesting(AppLanguage::zh);
    EXPECT_EQ(AppLanguages::title(AppLanguage::system), QStringLiteral("跟随系统"));
    EXPECT_EQ(AppLanguages::title(AppLanguage::ja), QStringLiteral("日本語"));
    // Takes the override off again, so that tests running later in this process do not see
    // Chinese.
    AppLanguages::setCurrentForTesting(std::nullopt);
}

TEST(AppLanguage, ResolvesFromThePreferenceElseTheFirstKnownLanguage)
{
    struct Case {
        AppLanguage preference;
        QStringList languages;
        AppLanguage expected;
    };
    // The list is walked in order and the first known language wins, whatever its region: fr-FR is
    // passed over and ja-JP chosen, though en-US follows. With nothing known, or an empty list,
    // the result is English. A preference other than system decides without the list.
    const Case cases[] = {
        {AppLanguage::system, {"fr-FR", "ja-JP", "en-US"}, AppLanguage::ja},
        {AppLanguage::system, {"de-DE", "fr-FR"}, AppLanguage::en},
        {AppLanguage::system, {"zh-Hant-TW", "en-US"}, AppLanguage::zh},
        {AppLanguage::system, {"en-GB", "zh-CN"}, AppLanguage::en},
        {AppLanguage::system, {"C"}, AppLanguage::en},
        {AppLanguage::system, {}, AppLanguage::en},
        {AppLanguage::ja, {"en-US"}, AppLanguage::ja},
        {AppLanguage::zh, {"ja-JP"}, AppLanguage::zh},
        {AppLanguage::en, {"zh-CN"}, AppLanguage::en},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppLanguages::resolve(c.preference, c.languages), c.expected)
            << AppLanguages::rawValue(c.preference).toStdString() << " "
            << c.languages.join(QLatin1Char(',')).toStdString();
    }
}

TEST(AppLanguage, PreferenceReadsOnlyKnownTexts)
{
    PreferenceScope scope;
    struct Case {
        QJsonValue stored;
        AppLanguage expected;
    };
    // A number, a boolean and null fall back to system just as an unknown text does, so a value of
    // the wrong type still yields a usable preference.
    const Case cases[] = {
        {QJsonValue(QStringLiteral("ja")), AppLanguage::ja},
        {QJsonValue(QStringLiteral("zh")), AppLanguage::zh},
        {QJsonValue(QStringLiteral("system")), AppLanguage::system},
        {QJsonValue(QStringLiteral("klingon")), AppLanguage::system},
        {QJsonValue(2), AppLanguage::system},
        {QJsonValue(true), AppLanguage::system},
        {QJsonValue(QJsonValue::Null), AppLanguage::system},
    };
    for (const Case &c : cases) {
        PrefStore::shared().setValue(prefKey, c.stored);
        EXPECT_EQ(AppLanguages::preference(), c.expected);
    }
    PrefStore::shared().remove(prefKey);
    EXPECT_EQ(AppLanguages::preference(), AppLanguage::system);

    AppLanguages::setPreference(AppLanguage::en);
    EXPECT_EQ(PrefStore::shared().value(prefKey), QJsonValue(QStringLiteral("en")));
    // Choosing system stores a text of its own and does not remove the key, though both read back
    // the same.
    AppLanguages::setPreference(AppLanguage::system);
    EXPECT_EQ(PrefStore::shared().value(prefKey), QJsonValue(QStringLiteral("system")));
}

// Run only as a child of the test below, in a fresh process with the environment it is
// given: optionally stores a preference first, then prints the process language, changes
// the preference and prints it again.
TEST(AppLanguageChild, DISABLED_PrintsTheProcessLanguage)
{
    const QString stored = qEnvironmentVariable("VISTREL_TEST_PREFERENCE");
    // The text has to be a known raw value, as the optional is dereferenced directly. The parent
    // passes only "ja" or "en".
    if (!stored.isEmpty())
        AppLanguages::setPreference(*AppLanguages::fromRawValue(stored));
    const QString first = AppLanguages::rawValue(AppLanguages::current());
    // Moves a stored "en" to Japanese and anything else to English. With "ja" stored, a language
    // that followed the preference would print ja,en instead of ja,ja.
    AppLanguages::setPreference(stored == QLatin1String("en") ? AppLanguage::ja : AppLanguage::en);
    const QString second = AppLanguages::rawValue(AppLanguages::current());
    std::printf("language=%s,%s\n", qPrintable(first), qPrintable(second));
    std::fflush(stdout);
}

TEST(AppLanguage, ResolvesOnceFromTheEnvironmentOrThePreference)
{
    struct Case {
        QList<QPair<QString, QString>> environment;
        QString preference;
        QString expected;
    };
    // LANGUAGE is a list separated by colons, in order of choice, and outranks LANG, as LC_ALL and
    // LC_MESSAGES do. So fr_FR:ja_JP:en_US gives ja although LANG is English. In the last two
    // cases a stored preference beats the environment.
    const Case cases[] = {
        {{{"LANGUAGE", "fr_FR:ja_JP:en_US"}, {"LANG", "en_US.UTF-8"}}, {}, "ja"},
        {{{"LANGUAGE", "de_DE:fr_FR"}, {"LANG", "de_DE.UTF-8"}}, {}, "en"},
        {{{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {}, "ja"},
        {{{"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {}, "zh"},
        {{{"LANG", "en_GB.UTF-8"}}, {}, "en"},
        {{{"LANG", "C.UTF-8"}}, {}, "en"},
        {{{"LANG", "en_US.UTF-8"}}, "ja", "ja"},
        {{{"LANGUAGE", "ja_JP"}, {"LANG", "ja_JP.UTF-8"}}, "en", "en"},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this, the settings of the machine running the tests would decide the cases that
        // set only some of these variables, such as LANG alone.
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            env.remove(QString::fromLatin1(name));
        for (const auto &[name, value] : c.environment)
            env.insert(name, value);
        if (!c.preference.isEmpty())
            env.insert(QStringLiteral("VISTREL_TEST_PREFERENCE"), c.preference);
        // Lets the child start on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess child;
        child.setProcessEnvironment(env);
        // The flag is needed because a disabled test is skipped even when the filter names it. The
        // filter in turn keeps the child from running this test and starting children of its own.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=AppLanguageChild.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // The second reading follows a change of the preference: the language stays.
        EXPECT_TRUE(out.contains(QStringLiteral("language=%1,%1").arg(c.expected)))
            << "expected " << c.expected.toStdString() << " with "
            << env.toStringList()
                   .filter(QRegularExpression(QStringLiteral("^(LANG|LC_)")))
                   .join(QLatin1Char(' '))
                   .toStdString()
            << "\n"
            << out.toStdString();
    }
}

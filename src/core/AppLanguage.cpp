/*
 * Turns the stored language choice and the desktop's language list into one concrete language for
 * the process. A language forced by a test comes first; without one, current() returns what
 * resolve() worked out once from preference() and systemLanguages(). setPreference() writes only
 * to the store, so preference() sees a new choice while current() keeps its answer.
 */
#include "core/AppLanguage.h"

#include "core/Localization.h"
#include "core/Prefs.h"

#include <QJsonValue>
#include <QLocale>

#include <atomic>

namespace vistrel::AppLanguages {

namespace {

const QString preferenceKey = QStringLiteral("appLanguage");

// -1 when no test forces the language, else the forced AppLanguage.
std::atomic<int> forcedLanguage{-1};

AppLanguage resolvedForProcess()
{
    // A function-local static is initialised once, also under concurrent first use.
    static const AppLanguage language = resolve(preference(), systemLanguages());
    return language;
}

} // namespace

QList<AppLanguage> allCases()
{
    return {AppLanguage::system, AppLanguage::zh, AppLanguage::en, AppLanguage::ja};
}

QString rawValue(AppLanguage language)
{
    // A number outside the enumerators, possible after a cast, leaves the switch and reads as
    // "system".
    switch (language) {
    case AppLanguage::system:
        return QStringLiteral("system");
    case AppLanguage::zh:
        return QStringLiteral("zh");
    case AppLanguage::en:
        return QStringLiteral("en");
    case AppLanguage::ja:
        return QStringLiteral("ja");
    }
    return QStringLiteral("system");
}

std::optional<AppLanguage> fromRawValue(const QString &raw)
{
    // Searching through rawValue() keeps both directions in step, so a language has to be in
    // allCases() to be readable. The comparison is case-sensitive: "EN" gives nothing.
    for (AppLanguage language : allCases()) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

QString title(AppLanguage language)
{
    switch (language) {
    case AppLanguage::system:
        return L(QStringLiteral("跟随系统"));
    case AppLanguage::zh:
        return QStringLiteral("简体中文");
    case AppLanguage::en:
        return QStringLiteral("English");
    case AppLanguage::ja:
        return QStringLiteral("日本語");
    }
    return QString();
}

AppLanguage preference()
{
    const QJsonValue stored = PrefStore::shared().value(preferenceKey);
    if (!stored.isString())
        return AppLanguage::system;
    return fromRawValue(stored.toString()).value_or(AppLanguage::system);
}

void setPreference(AppLanguage language)
{
    PrefStore::shared().setValue(preferenceKey, rawValue(language));
}

AppLanguage current()
{
    // The acquire load pairs with the release store in setCurrentForTesting(). A forced language
    // leaves the resolved one untouched, so lifting it brings the same answer back.
    const int forced = forcedLanguage.load(std::memory_order_acquire);
    if (forced >= 0)
        return static_cast<AppLanguage>(forced);
    return resolvedForProcess();
}

AppLanguage resolve(AppLanguage preference, const QStringList &preferredLanguages)
{
    if (preference != AppLanguage::system)
        return preference;
    // The user's order decides, not the order of the tests below: fr-FR, ja-JP, en-US skips French
    // and gives ja.
    for (const QString &tag : preferredLanguages) {
        if (tag.startsWith(QLatin1String("zh")))
            return AppLanguage::zh;
        if (tag.startsWith(QLatin1String("ja")))
            return AppLanguage::ja;
        if (tag.startsWith(QLatin1String("en")))
            return AppLanguage::en;
    }
    return AppLanguage::en;
}

QStringList systemLanguages()
{
    return QLocale::system().uiLanguages();
}

void setCurrentForTesting(std::optional<AppLanguage> language)
{
    // system is treated like no language, because current() must return a concrete one.
    const bool usable = language && *language != AppLanguage::system;
    forcedLanguage.store(usable ? static_cast<int>(*language) : -1, std::memory_order_release);
}

} // namespace vistrel::AppLanguages

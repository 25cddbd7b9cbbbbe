#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vistrel {

// The interface languages the user can choose, stored by raw text under "appLanguage".
// system follows the user's desktop languages.
enum class AppLanguage { system, zh, en, ja };

namespace AppLanguages {

QList<AppLanguage> allCases(); // system, zh, en, ja
QString rawValue(AppLanguage language);
// Exactly "system", "zh", "en" or "ja"; nothing for any other text.
std::optional<AppLanguage> fromRawValue(const QString &raw);
// The name in the settings' language pop-up: "跟随系统" localized, the others in their own
// language.
QString title(AppLanguage language);

// The stored choice; absent, not a text or an unknown text reads as system.
AppLanguage preference();
void setPreference(AppLanguage language);

// The language of this process, never system: worked out on first use from preference(),
// else from systemLanguages(), and unchanged for the life of the process, so a new choice
// applies from the next launch. Callable from any thread.
AppLanguage current();

// The rule behind current(): a preference other than system wins; otherwise the first
// preferred language whose tag begins with "zh", "ja" or "en" (zh-Hant-TW gives zh, en-GB
// gives en); otherwise en.
AppLanguage resolve(AppLanguage preference, const QStringList &preferredLanguages);

// The user's preferred languages in order, as Qt reads them (LANGUAGE, else LC_ALL,
// LC_MESSAGES, LANG).
QStringList systemLanguages();

// For tests only: forces current() to the given language (zh, en or ja), or with nothing
// returns it to the language resolved for the process.
void setCurrentForTesting(std::optional<AppLanguage> language);

} // namespace AppLanguages

} // namespace vistrel

/*
 * Decides which language a text is in, which target suits it and how a language code is shown.
 * Counts of Han characters and other letters pick the default target row; counts of characters
 * that differ between the two scripts tell simplified from traditional source text. Source and
 * target codes share one spelling, so a caller can compare them directly to see that a text is
 * already in the target language.
 */
#include "translate/TranslateRules.h"

#include "core/Localization.h"

#include <QLocale>

#include <unicode/uchar.h>

namespace vistrel {

const std::array<TranslateTarget, 9> kTranslateTargets{{
    {L_NOOP("中文"), u"zh-Hans"},
    {L_NOOP("英文"), u"en"},
    {L_NOOP("日文"), u"ja"},
    {L_NOOP("韩文"), u"ko"},
    {L_NOOP("繁体中文"), u"zh-Hant"},
    {L_NOOP("法文"), u"fr"},
    {L_NOOP("德文"), u"de"},
    {L_NOOP("西班牙文"), u"es"},
    {L_NOOP("俄文"), u"ru"},
}};

namespace {

// Common characters, position by position in their simplified and traditional forms.
constexpr char16_t kSimplifiedMarkers[] =
    u"这个们来说为与时会对还没么样当经过们国们学发开关门长实点从边见体头机现语让于应气电话车书买卖";
// The two strings must share no character, since markerCounts() tests this one first and would
// count a shared one as traditional.
constexpr char16_t kTraditionalMarkers[] =
    u"這個們來說為與時會對還沒麼樣當經過們國們學發開關門長實點從邊見體頭機現語讓於應氣電話車書買賣";

} // namespace

QStringList translateRecognitionLanguages()
{
    return {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en-US"),
            QStringLiteral("ja-JP"),   QStringLiteral("ko-KR"),   QStringLiteral("fr-FR"),
            QStringLiteral("de-DE"),   QStringLiteral("es-ES"),   QStringLiteral("ru-RU")};
}

bool mostlyChinese(const QString &text)
{
    long han = 0;
    long otherLetters = 0;
    // Code points are counted, not UTF-16 units, so a letter outside the BMP counts once.
    for (char32_t c : text.toUcs4()) {
        // This range test comes first because Han characters are alphabetic too. Kana and Hangul
        // count as other letters, digits and punctuation as neither.
        if (c >= 0x4E00 && c <= 0x9FFF)
            ++han;
        else if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC))
            ++otherLetters;
    }
    // "用Qt" has 1 Han character and 2 other letters: 2 >= 2, so it is Chinese. One more Latin
    // letter gives 2 >= 3, which is false.
    return han > 0 && 2 * han >= otherLetters;
}

namespace {

struct MarkerCounts {
    int traditional = 0;
    int simplified = 0;
};

MarkerCounts markerCounts(const QString &text)
{
    const QStringView simplified(kSimplifiedMarkers);
    const QStringView traditional(kTraditionalMarkers);
    MarkerCounts counts;
    // Every marker is one UTF-16 unit, so a unit that is a marker is a whole character.
    for (QChar c : text) {
        if (traditional.contains(c))
            ++counts.traditional;
        else if (simplified.contains(c))
            ++counts.simplified;
    }
    return counts;
}

} // namespace

bool mostlyTraditional(const QString &text)
{
    const MarkerCounts counts = markerCounts(text);
    return counts.traditional > counts.simplified;
}

int defaultTargetRow(const QString &text)
{
    const QStringView code = mostlyChinese(text) ? QStringView(u"en") : QStringView(u"zh-Hans");
    for (size_t row = 0; row < kTranslateTargets.size(); ++row) {
        if (kTranslateTargets[row].code == code)
            return int(row);
    }
    return 0;
}

QString sourceLanguage(const QString &detected, const QString &text)
{
    const QString code = detected.isEmpty() ? QStringLiteral("en") : detected;
    // A script in the detected code is dropped: "zh-Hant" for a text holding 这个 becomes "zh-Hans".
    if (!code.startsWith(QLatin1String("zh")))
        return code;
    // The markers decide the script only when one side has more of them: 設定 or 你好 hold
    // none, and such a text is Chinese of either script.
    const MarkerCounts counts = markerCounts(text);
    if (counts.traditional == counts.simplified)
        return QStringLiteral("zh");
    return counts.traditional > counts.simplified ? QStringLiteral("zh-Hant")
                                                  : QStringLiteral("zh-Hans");
}

QString languageLabel(const QString &code)
{
    for (const TranslateTarget &target : kTranslateTargets) {
        if (target.code == code)
            return L(QString::fromUtf8(target.label));
    }
    // Chinese of either script.
    if (code == QLatin1String("zh"))
        return L(QStringLiteral("中文"));
    // QLocale falls back to the C locale for a code it does not know; the bare code is shown then.
    const QLocale locale(code);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return code;
    const QString name = locale.nativeLanguageName();
    return name.isEmpty() ? code : name;
}

} // namespace vistrel

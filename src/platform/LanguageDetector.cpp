#include "platform/LanguageDetector.h"

// CLD2's header uses the C standard I/O types without including them.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

#include <QList>

#include <unicode/uscript.h>

#include <algorithm>

namespace vistrel {

namespace {

// Common characters that differ between the two Chinese scripts, position by position in
// their simplified and traditional forms.
constexpr char16_t kSimplifiedMarkers[] =
    u"这个们来说为与时会对还没么样当经过们国们学发开关门长实点从边见体头机现语让于应气电话车书买卖";
constexpr char16_t kTraditionalMarkers[] =
    u"這個們來說為與時會對還沒麼樣當經過們國們學發開關門長實點從邊見體頭機現語讓於應氣電話車書買賣";

// The language of a text CLD2 is not sure of, from the scripts of its letters. Kana is
// Japanese, and Han characters are Chinese (Traditional when its common characters are more
// often traditional, else "zh", which claims neither script), whatever Latin words they
// stand among ("PDF 文件"): no English text carries Chinese or Japanese words. Hangul is
// Korean and Cyrillic Russian where they outnumber the Han characters and the Latin
// letters; empty for Latin and the rest.
QString byScript(const QString &text)
{
    long han = 0, kana = 0, hangul = 0, cyrillic = 0, latin = 0;
    for (char32_t c : text.toUcs4()) {
        UErrorCode status = U_ZERO_ERROR;
        switch (uscript_getScript(UChar32(c), &status)) {
        case USCRIPT_HAN:
            ++han;
            break;
        case USCRIPT_HIRAGANA:
        case USCRIPT_KATAKANA:
        case USCRIPT_KATAKANA_OR_HIRAGANA:
            ++kana;
            break;
        case USCRIPT_HANGUL:
            ++hangul;
            break;
        case USCRIPT_CYRILLIC:
            ++cyrillic;
            break;
        case USCRIPT_LATIN:
            ++latin;
            break;
        default:
            break;
        }
    }
    if (kana > 0 && kana + han >= hangul && kana + han >= cyrillic)
        return QStringLiteral("ja");
    if (han > 0 && han >= hangul && han >= cyrillic) {
        const QStringView simplified(kSimplifiedMarkers);
        const QStringView traditional(kTraditionalMarkers);
        long traditionalCount = 0, simplifiedCount = 0;
        for (QChar c : text) {
            if (traditional.contains(c))
                ++traditionalCount;
            else if (simplified.contains(c))
                ++simplifiedCount;
        }
        return traditionalCount > simplifiedCount ? QStringLiteral("zh-Hant")
                                                  : QStringLiteral("zh");
    }
    if (std::max(hangul, cyrillic) <= latin)
        return {};
    return hangul >= cyrillic ? QStringLiteral("ko") : QStringLiteral("ru");
}

} // namespace

QString detectLanguage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return {};
    bool reliable = false;
    int validBytes = 0;
    const CLD2::Language language = CLD2::DetectLanguageCheckUTF8(
        utf8.constData(), int(utf8.size()), true, &reliable, &validBytes);
    const char *code = language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE
                           ? nullptr
                           : CLD2::LanguageCode(language);
    const QString guess =
        code && QByteArrayView(code) != "un" ? QString::fromLatin1(code) : QString();
    // CLD2 guesses English for short texts in any script (文件, 设置, Привет, "PDF 文件") and
    // says it is not sure: then the script of the letters decides, and Latin letters alone
    // keep its guess.
    if (reliable)
        return guess;
    const QString script = byScript(text);
    return script.isEmpty() ? guess : script;
}

} // namespace vistrel

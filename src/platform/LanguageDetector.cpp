#include "platform/LanguageDetector.h"

// CLD2's header uses the C standard I/O types without including them.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

namespace vistrel {

QString detectLanguage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return {};
    bool reliable = false;
    int validBytes = 0;
    const CLD2::Language language = CLD2::DetectLanguageCheckUTF8(
        utf8.constData(), int(utf8.size()), true, &reliable, &validBytes);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE)
        return {};
    const char *code = CLD2::LanguageCode(language);
    if (!code || QByteArrayView(code) == "un")
        return {};
    return QString::fromLatin1(code);
}

} // namespace vistrel

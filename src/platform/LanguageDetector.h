#pragma once

#include <QString>

namespace vistrel {

// The language a text is written in, as a BCP 47 code ("en", "fr", "ja", "zh", "zh-Hant"),
// or an empty string when none stands out. Offline (CLD2; when CLD2 is not sure, as with
// short texts, the script of the letters); safe on any thread.
QString detectLanguage(const QString &text);

} // namespace vistrel

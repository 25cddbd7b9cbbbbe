#pragma once

#include <QString>

namespace vistrel {

// The language a text is written in, as a BCP 47 code ("en", "fr", "ja", "zh", "zh-Hant"),
// or an empty string when none stands out. Offline (CLD2); safe on any thread.
QString detectLanguage(const QString &text);

} // namespace vistrel

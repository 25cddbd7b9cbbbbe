#pragma once

#include <QString>

namespace vistrel {

// The language of a BCP 47 tag as recognition and translation tell languages apart: the
// primary language subtag in lower case ("en-US" → "en", "FR" → "fr"), except Chinese, whose
// two scripts stay apart: "zh-Hant" for the Traditional script (a Hant subtag, or Taiwan or
// Hong Kong), "zh-Hans" for any other Chinese tag ("zh", "zh-CN", "zh-Hans-SG").
QString normalizedLanguage(const QString &tag);

} // namespace vistrel

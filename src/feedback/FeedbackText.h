#pragma once

#include <QString>

namespace vistrel {

// Lengths in the feedback report are counted as the user sees them: one character per
// grapheme cluster, so "👍🏽", "é" written as e + accent and "\r\n" count once each.
qsizetype characterCount(const QString &text);

// The first `count` characters (grapheme clusters) of the text; the whole text when it is
// shorter.
QString firstCharacters(const QString &text, qsizetype count);

// The text without white space and line breaks (any Unicode space or line separator) at
// either end.
QString trimmedText(const QString &text);

} // namespace vistrel

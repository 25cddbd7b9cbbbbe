#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace vistrel {

// Colours as "#RRGGBB" text (the stored shadow colour).

// Six hexadecimal digits, with or without a leading "#", blanks and tabs around them
// ignored; anything else gives nothing. The colour is opaque sRGB.
std::optional<QColor> colorFromHexString(const QString &text);

// "#" and six upper-case hexadecimal digits; each sRGB component times 255, cut toward zero
// (so a component of 0.5 gives 7F). Alpha is dropped.
QString hexString(const QColor &color);

} // namespace vistrel

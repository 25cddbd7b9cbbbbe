#pragma once

#include "core/AppLanguage.h"

#include <QRect>
#include <QString>

namespace vistrel::settings {

// How much wider the labels of the left column are: English and Japanese texts need 60
// points more than Chinese ones. Controls beside such a label move right by the same amount.
int labelWidening(AppLanguage language);

// Pages are laid out from the top; a page is as high as its content plus a margin, but never
// lower than the shortcuts page, so switching tabs never changes the window size.
constexpr int pageWidth = 720;
int pageHeight(int lastRowY);

// The shortcuts page: two actions per row, left and right column; the reset button below.
QRect hotKeyLabelFrame(int index);
QRect hotKeyRecorderFrame(int index);
int hotKeyResetY(int actionCount);

// The shadow size a slider position stores: the nearest whole number, halves away from zero.
double shadowSizeOf(double sliderValue);
// The shadow size as its label shows it: the whole part and " pt".
QString shadowSizeText(double size);

// The JPEG/HEIC quality a slider position stores: two decimals, to the nearest hundredth.
double jpegQualityOf(double sliderValue);
// The quality as its label shows it: the nearest whole percentage and "%".
QString jpegQualityText(double quality);

// The preset capture size a field's text stores: a whole decimal number (an optional sign
// and digits only; anything else, a value beyond 64 bits included, reads as 0) clamped to
// 20 … 10000.
constexpr qint64 presetSizeMin = 20;
constexpr qint64 presetSizeMax = 10000;
qint64 presetSizeOf(const QString &text);

} // namespace vistrel::settings

/*
 * Holds the settings window's arithmetic as functions without state: frames on the shortcuts page,
 * page heights, and the rounding of slider and field values. A slider value has one function for
 * what is stored and another for the text shown. The preset size has a single one, which turns
 * typed text into a number within its range.
 */
#include "settings/SettingsRules.h"

#include <algorithm>
#include <cmath>

namespace vistrel::settings {

namespace {

constexpr int hotKeyFirstRowY = 50;
constexpr int hotKeyRowStep = 40;

int hotKeyRowY(int index)
{
    return hotKeyFirstRowY + hotKeyRowStep * (index / 2);
}

bool inLeftColumn(int index)
{
    return index % 2 == 0;
}

} // namespace

int labelWidening(AppLanguage language)
{
    return language == AppLanguage::zh ? 0 : 60;
}

int pageHeight(int lastRowY)
{
    return std::max(390, lastRowY + 30);
}

QRect hotKeyLabelFrame(int index)
{
    return {inLeftColumn(index) ? 36 : 376, hotKeyRowY(index) + 5, 160, 18};
}

QRect hotKeyRecorderFrame(int index)
{
    return {inLeftColumn(index) ? 196 : 536, hotKeyRowY(index), 150, 28};
}

int hotKeyResetY(int actionCount)
{
    // Adding one rounds an odd count up to a full row: 5 actions take 3 rows, so the button sits
    // at 50 + 40 * 3 = 170.
    return hotKeyFirstRowY + hotKeyRowStep * ((actionCount + 1) / 2);
}

double shadowSizeOf(double sliderValue)
{
    return std::round(sliderValue);
}

QString shadowSizeText(double size)
{
    return QString::number(static_cast<qint64>(std::trunc(size))) + QStringLiteral(" pt");
}

double jpegQualityOf(double sliderValue)
{
    return std::round(sliderValue * 100) / 100;
}

QString jpegQualityText(double quality)
{
    return QString::number(static_cast<qint64>(std::round(quality * 100))) + QLatin1Char('%');
}

qint64 presetSizeOf(const QString &text)
{
    qint64 value = 0;
    QStringView digits(text);
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.mid(1);
    const bool wellFormed =
        !digits.isEmpty() &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (wellFormed) {
        bool ok = false;
        value = text.toLongLong(&ok, 10);
        // Overflow reads as 0 and so ends at the minimum: 99999 becomes 10000, but a number of
        // thirty digits becomes 20.
        if (!ok)
            value = 0;
    }
    return std::clamp(value, presetSizeMin, presetSizeMax);
}

} // namespace vistrel::settings

/*
 * Writes a picked colour as text in the format the user chose. The number of a case is at once the
 * stored setting, the index of its label in name() and the selector in format(), so reordering the
 * cases would change the meaning of stored settings and mismatch the labels. current() reads the
 * preference again on each call.
 */
#include "core/ColorFormat.h"

#include "core/Prefs.h"

#include <QtGlobal>

namespace vistrel {

using namespace Qt::StringLiterals;

std::optional<ColorFormat> ColorFormat::fromRaw(qint64 raw)
{
    // The check runs on the 64-bit number before the cast, so 2^32 is refused and not cut down to
    // 0, which would read as hex.
    if (raw < hex || raw > uiColor)
        return std::nullopt;
    return ColorFormat(static_cast<Case>(raw));
}

ColorFormat ColorFormat::current()
{
    return fromRaw(Prefs::colorFormat()).value_or(hex);
}

QList<ColorFormat> ColorFormat::allCases()
{
    return {hex, hexNoHash, cssRGB, plainRGB, swiftUI, nsColor, uiColor};
}

QString ColorFormat::name() const
{
    // In the order of the cases, since the case value is the index.
    static const QString labels[] = {u"#FF6600"_s,
                                     u"FF6600"_s,
                                     u"rgb(255, 102, 0)"_s,
                                     u"255,102,0"_s,
                                     u"Color(red:green:blue:)"_s,
                                     u"NSColor(srgbRed:…)"_s,
                                     u"UIColor(red:…)"_s};
    return labels[value];
}

QString ColorFormat::format(int red, int green, int blue) const
{
    // Clamping keeps each hex component at two digits: 300 becomes 255 and prints FF, not 12C.
    const int r = qBound(0, red, 255);
    const int g = qBound(0, green, 255);
    const int b = qBound(0, blue, 255);
    // The code formats take components as fractions of 255 with three decimals.
    const double fr = r / 255.0;
    const double fg = g / 255.0;
    const double fb = b / 255.0;
    switch (value) {
    case hex:
        return QString::asprintf("#%02X%02X%02X", r, g, b);
    case hexNoHash:
        return QString::asprintf("%02X%02X%02X", r, g, b);
    case cssRGB:
        return QString::asprintf("rgb(%d, %d, %d)", r, g, b);
    case plainRGB:
        return QString::asprintf("%d,%d,%d", r, g, b);
    case swiftUI:
        // asprintf writes a decimal point whatever the locale. Orange (255, 102, 0) gives 1.000,
        // 0.400 and 0.000.
        return QString::asprintf("Color(red: %.3f, green: %.3f, blue: %.3f)", fr, fg, fb);
    case nsColor:
        return QString::asprintf("NSColor(srgbRed: %.3f, green: %.3f, blue: %.3f, alpha: 1)", fr,
                                 fg, fb);
    case uiColor:
        return QString::asprintf("UIColor(red: %.3f, green: %.3f, blue: %.3f, alpha: 1)", fr, fg,
                                 fb);
    }
    return {};
}

} // namespace vistrel

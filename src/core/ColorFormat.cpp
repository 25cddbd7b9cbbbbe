#include "core/ColorFormat.h"

#include "core/Prefs.h"

#include <QtGlobal>

namespace vistrel {

using namespace Qt::StringLiterals;

std::optional<ColorFormat> ColorFormat::fromRaw(qint64 raw)
{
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
    switch (value) {
    case hex:
        return u"#FF6600"_s;
    case hexNoHash:
        return u"FF6600"_s;
    case cssRGB:
        return u"rgb(255, 102, 0)"_s;
    case plainRGB:
        return u"255,102,0"_s;
    case swiftUI:
        return u"Color(red:green:blue:)"_s;
    case nsColor:
        return u"NSColor(srgbRed:…)"_s;
    case uiColor:
        return u"UIColor(red:…)"_s;
    }
    return {};
}

QString ColorFormat::format(int red, int green, int blue) const
{
    const int r = qBound(0, red, 255);
    const int g = qBound(0, green, 255);
    const int b = qBound(0, blue, 255);
    // Components as fractions of 255 with three decimals.
    const auto unit = [](int c) { return QString::asprintf("%.3f", c / 255.0); };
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
        return u"Color(red: "_s + unit(r) + u", green: "_s + unit(g) + u", blue: "_s + unit(b) +
               u')';
    case nsColor:
        return u"NSColor(srgbRed: "_s + unit(r) + u", green: "_s + unit(g) + u", blue: "_s +
               unit(b) + u", alpha: 1)"_s;
    case uiColor:
        return u"UIColor(red: "_s + unit(r) + u", green: "_s + unit(g) + u", blue: "_s + unit(b) +
               u", alpha: 1)"_s;
    }
    return {};
}

} // namespace vistrel

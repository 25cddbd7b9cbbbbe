#include "core/HexColor.h"

namespace vistrel {

std::optional<QColor> colorFromHexString(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    if (begin < end && text[begin] == u'#')
        ++begin;
    if (end - begin != 6)
        return std::nullopt;
    uint value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        uint digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QString hexString(const QColor &color)
{
    // Work on the 16-bit components, so 8-bit colours come back exactly and fractions are
    // cut, not rounded. Components outside sRGB are clamped to keep two digits each.
    QColor srgb = color.toRgb();
    if (!srgb.isValid())
        srgb = color;
    const QRgba64 c = srgb.rgba64();
    const auto byte = [](quint16 component) { return int(quint32(component) * 255 / 65535); };
    return QString::asprintf("#%02X%02X%02X", byte(c.red()), byte(c.green()), byte(c.blue()));
}

} // namespace vistrel

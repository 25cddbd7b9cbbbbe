/*
 * Reads preference values out of JSON and turns hotkeys, capture regions and colours into text and
 * back. The platform readings trim a text and try it as an integer, then as a real number, before
 * they settle for false or 0; the typed ones test the JSON type and return nothing on a mismatch.
 * Decimal numbers in text go through parseDecimalInteger and parseReal, which rest on from_chars,
 * so the locale does not affect them. The functions keep no state between calls.
 */
#include "core/PrefCodecs.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>

namespace vistrel {

namespace {

// 2^63 as a double: every finite double below it (and at or above -2^63) fits qint64.
constexpr double kInt64Bound = 9223372036854775808.0;

// Casting a double outside the target range is undefined, so such values are clamped first and NaN
// becomes 0. The upper test is >= because 2^63 itself does not fit, the lower one < because -2^63
// does.
qint64 truncatedToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= kInt64Bound)
        return std::numeric_limits<qint64>::max();
    if (value < -kInt64Bound)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

// A plain decimal integer: an optional sign, then one or more ASCII digits, nothing else.
std::optional<qint64> parseDecimalInteger(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    qsizetype start = 0;
    if (!bytes.isEmpty() && (bytes[0] == '+' || bytes[0] == '-'))
        start = 1;
    // Rejects empty text and a lone sign, which also makes reading bytes[0] below valid.
    if (start == bytes.size())
        return std::nullopt;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return std::nullopt;
    }
    // from_chars takes a minus sign but no plus sign.
    const char *begin = bytes.constData() + (bytes[0] == '+' ? 1 : 0);
    const char *end = bytes.constData() + bytes.size();
    qint64 value = 0;
    // Too many digits are an error here, not a clamp. platformIntegerOf then reads the text as a
    // real number, so "9223372036854775808" ends up as the largest qint64.
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// A real number written in decimal or scientific form, also "inf" and "nan"; an optional
// leading "+"; no blanks.
std::optional<double> parseReal(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.startsWith('+')) {
        bytes.remove(0, 1);
        // Without this test "+-5" would lose its plus and read as -5.
        if (bytes.startsWith('+') || bytes.startsWith('-'))
            return std::nullopt;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    double value = 0;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    // Leftover characters are checked before the range error, because from_chars consumes a number
    // even when it is out of range: "1e999" gives NaN, "1e999x" gives nothing.
    if (ptr != end)
        return std::nullopt;
    // Beyond a double's range: still a number, but not a usable one.
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<double>::quiet_NaN();
    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::optional<double> parseFiniteReal(const QString &text)
{
    const auto value = parseReal(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Shortest text that reads back as the same double; whole numbers keep ".0".
QString realText(double value)
{
    char buffer[64];
    const auto [ptr, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return QString::number(value);
    QString text = QString::fromLatin1(buffer, ptr - buffer);
    // 400 becomes "400.0", while "1e+30" already shows that it is real. The finiteness test keeps
    // "inf" and "nan" free of a suffix.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

bool platformBoolOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        // "false" and "no" need no test of their own: they are not numbers and reach the final
        // false. "0.5" fails as an integer but is true as a real, although platformIntegerOf reads
        // it as 0.
        if (const auto integer = parseDecimalInteger(text))
            return *integer != 0;
        if (const auto real = parseFiniteReal(text))
            return *real != 0;
        return false;
    }
    default:
        return false;
    }
}

qint64 platformIntegerOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double:
        // Whole numbers take the exact route through typedInteger; fractions and values beyond 64
        // bits are cut or clamped, so 2.9 gives 2 and -2.9 gives -2.
        if (const auto whole = typedInteger(value))
            return *whole;
        return truncatedToInteger(value.toDouble());
    case QJsonValue::String: {
        const QString text = value.toString().trimmed();
        if (const auto integer = parseDecimalInteger(text))
            return *integer;
        if (const auto real = parseFiniteReal(text))
            return truncatedToInteger(*real);
        return 0;
    }
    default:
        return 0;
    }
}

std::optional<bool> typedBool(const QJsonValue &value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> typedInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double real = value.toDouble();
    // The range test must come before the cast to qint64 below, which is undefined for a double
    // that does not fit.
    if (!std::isfinite(real) || std::trunc(real) != real || real >= kInt64Bound ||
        real < -kInt64Bound)
        return std::nullopt;
    // Integers read from the file are kept exactly (beyond 2^53 the double is rounded).
    return value.toInteger(static_cast<qint64>(real));
}

std::optional<double> typedReal(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QString> typedText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The display goes last because it may contain commas itself; decodeHotKey stops splitting before
// it.
QString encodeHotKey(const HotKeyTriple &triple)
{
    return QString::number(triple.keyCode) + QLatin1Char(',') + QString::number(triple.modifiers) +
           QLatin1Char(',') + triple.display;
}

std::optional<HotKeyTriple> decodeHotKey(const QString &text)
{
    // At most two splits, empty parts dropped and not counted; whatever follows the
    // second split is the display, commas included.
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char(','))
            continue;
        // Only a comma that ends a non-empty part counts as a split. "49,768,Ctrl+," splits after
        // 49 and 768, then stops, and the rest, "Ctrl+,", is taken whole.
        const bool appended = i > start;
        if (appended)
            parts << text.mid(start, i - start);
        start = i + 1;
        if (appended && parts.size() == 2)
            break;
    }
    if (start < text.size())
        parts << text.mid(start);
    // An empty display leaves only two parts, so such text is rejected.
    if (parts.size() != 3)
        return std::nullopt;
    const auto keyCode = parseDecimalInteger(parts[0]);
    const auto modifiers = parseDecimalInteger(parts[1]);
    if (!keyCode || !modifiers)
        return std::nullopt;
    return HotKeyTriple{*keyCode, *modifiers, parts[2]};
}

QString encodeLastRegion(const LastRegion &region)
{
    return QString::number(region.display) + QLatin1Char(',') + realText(region.rect.x()) +
           QLatin1Char(',') + realText(region.rect.y()) + QLatin1Char(',') +
           realText(region.rect.width()) + QLatin1Char(',') + realText(region.rect.height());
}

bool isUsableRegion(const LastRegion &region)
{
    const QRectF &r = region.rect;
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height()) && r.width() > 0 && r.height() > 0;
}

std::optional<LastRegion> decodeLastRegion(const QString &text)
{
    QList<double> numbers;
    // Parts that are not numbers are skipped rather than fatal: "1,abc,0,0,800,600" still gives
    // five numbers. One beyond a double's range counts as NaN, keeps its place and makes the
    // region fail later.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const auto number = parseReal(part))
            numbers << *number;
    }
    if (numbers.size() != 5)
        return std::nullopt;
    const double display = numbers[0];
    // These bounds make the cast to quint32 below well defined. The fraction is dropped, so 2.9
    // means display 2 and -0.5 means 0.
    if (!std::isfinite(display) || !(display > -1) || !(display < 4294967296.0))
        return std::nullopt;
    LastRegion region{static_cast<quint32>(std::trunc(display) < 0 ? 0 : std::trunc(display)),
                      QRectF(numbers[1], numbers[2], numbers[3], numbers[4])};
    if (!isUsableRegion(region))
        return std::nullopt;
    return region;
}

QString aiSettingName(const QString &base, AIProvider provider)
{
    if (provider == AIProvider::gemini)
        return base;
    return base + QLatin1Char('.') + AIProviders::rawValue(provider);
}

std::optional<QColor> colorFromHexText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    if (begin < end && text[begin] == QLatin1Char('#'))
        ++begin;
    // Exactly six digits must remain, so the short form "#FFF" and eight-digit forms with alpha
    // are refused.
    if (end - begin != 6)
        return std::nullopt;
    uint rgb = 0;
    for (qsizetype i = begin; i < end; ++i) {
        // A character outside Latin-1 becomes 0 here and is rejected like any other non-digit.
        const char c = text[i].toLatin1();
        uint digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "FF8000" ends as 0xFF8000, which
        // splits into 255, 128 and 0.
        rgb = rgb * 16 + digit;
    }
    return QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

QString hexTextOf(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Components are cut toward zero; the small allowance keeps 8-bit components exact
    // despite the 16-bit storage behind redF() and friends.
    const auto byte = [](float component) {
        // A stored 128 may come back as slightly less than 128 after the multiplication, and floor
        // alone would make it 127. A true 127.5 still gives 127.
        return qBound(0, static_cast<int>(std::floor(component * 255.0 + 1e-4)), 255);
    };
    // Each component is padded to two digits, so 10 becomes "0A"; alpha is not written.
    return QStringLiteral("#%1%2%3")
        .arg(byte(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace vistrel

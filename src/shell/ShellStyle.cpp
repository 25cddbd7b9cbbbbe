/*
 * Turns frame and backdrop values into picker labels and gradient colours, and stored integers
 * back into enum values. The two FromRaw functions are the checked way in: they take the array
 * sizes as the upper limit, so the enums must stay numbered from 0 without gaps and each new case
 * must join its array. The pickers list their labels in array order and their index is read as a
 * raw value, so both orders must agree.
 */
#include "shell/ShellStyle.h"

#include "core/Localization.h"

namespace vistrel {

QString shellStyleName(ShellStyle style)
{
    switch (style) {
    case ShellStyle::MacWindow:
        return L(QStringLiteral("Mac 窗口"));
    case ShellStyle::Browser:
        return L(QStringLiteral("浏览器"));
    case ShellStyle::Macbook:
        return QStringLiteral("MacBook");
    case ShellStyle::Iphone:
        return QStringLiteral("iPhone");
    case ShellStyle::Ipad:
        return QStringLiteral("iPad");
    }
    // Reached only by a value outside the enum, such as an unchecked cast; the label is then
    // empty.
    return {};
}

QString shellBackgroundName(ShellBackground background)
{
    switch (background) {
    case ShellBackground::Transparent:
        return L(QStringLiteral("透明"));
    case ShellBackground::Sky:
        return L(QStringLiteral("天空"));
    case ShellBackground::Sunset:
        return L(QStringLiteral("晚霞"));
    case ShellBackground::Mint:
        return L(QStringLiteral("薄荷"));
    case ShellBackground::Grape:
        return L(QStringLiteral("葡萄"));
    case ShellBackground::Dark:
        return L(QStringLiteral("深空"));
    case ShellBackground::White:
        return L(QStringLiteral("纯白"));
    }
    return {};
}

std::optional<std::pair<QColor, QColor>> shellBackgroundColors(ShellBackground background)
{
    // fromRgb() ignores the alpha byte, so these six-digit values give opaque colours.
    const auto pair = [](QRgb first, QRgb second) {
        return std::make_pair(QColor::fromRgb(first), QColor::fromRgb(second));
    };
    switch (background) {
    case ShellBackground::Transparent:
        return std::nullopt;
    case ShellBackground::Sky:
        return pair(0x4FACFE, 0x00F2FE);
    case ShellBackground::Sunset:
        return pair(0xFA709A, 0xFEE140);
    case ShellBackground::Mint:
        return pair(0x43E97B, 0x38F9D7);
    case ShellBackground::Grape:
        return pair(0x667EEA, 0xF093FB);
    case ShellBackground::Dark:
        return pair(0x232526, 0x414345);
    case ShellBackground::White:
        return pair(0xF5F5F7, 0xFFFFFF);
    }
    return std::nullopt;
}

std::optional<ShellStyle> shellStyleFromRaw(qint64 raw)
{
    // Compared as 64-bit before the cast, which could otherwise wrap a large number onto a valid
    // case. With five styles, 0 to 4 pass and 5 gives nothing.
    if (raw < 0 || raw >= qint64(kShellStyles.size()))
        return std::nullopt;
    return ShellStyle(raw);
}

std::optional<ShellBackground> shellBackgroundFromRaw(qint64 raw)
{
    if (raw < 0 || raw >= qint64(kShellBackgrounds.size()))
        return std::nullopt;
    return ShellBackground(raw);
}

} // namespace vistrel

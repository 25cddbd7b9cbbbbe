#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace vistrel {

// The frame a capture is shown in. Stored by raw value ("shellStyle").
enum class ShellStyle { MacWindow = 0, Browser = 1, Macbook = 2, Iphone = 3, Ipad = 4 };

// The backdrop behind the frame. Stored by raw value ("shellBG2").
enum class ShellBackground { Transparent = 0, Sky, Sunset, Mint, Grape, Dark, White };

inline constexpr std::array<ShellStyle, 5> kShellStyles = {ShellStyle::MacWindow,
                                                           ShellStyle::Browser, ShellStyle::Macbook,
                                                           ShellStyle::Iphone, ShellStyle::Ipad};

inline constexpr std::array<ShellBackground, 7> kShellBackgrounds = {
    ShellBackground::Transparent, ShellBackground::Sky,   ShellBackground::Sunset,
    ShellBackground::Mint,        ShellBackground::Grape, ShellBackground::Dark,
    ShellBackground::White};

// The picker labels, localized where they are words.
QString shellStyleName(ShellStyle style);
QString shellBackgroundName(ShellBackground background);

// The gradient pair (top left, bottom right) in sRGB; none for the transparent backdrop.
std::optional<std::pair<QColor, QColor>> shellBackgroundColors(ShellBackground background);

// A stored raw value read back; nothing when it names no case.
std::optional<ShellStyle> shellStyleFromRaw(qint64 raw);
std::optional<ShellBackground> shellBackgroundFromRaw(qint64 raw);

} // namespace vistrel

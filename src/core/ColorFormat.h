#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vistrel {

// The text form in which a picked colour is copied (chosen in the settings window).
class ColorFormat {
public:
    enum Case : int { hex, hexNoHash, cssRGB, plainRGB, swiftUI, nsColor, uiColor };

    constexpr ColorFormat(Case value) : value(value) {}

    // 0…6 give a case, anything else nothing.
    static std::optional<ColorFormat> fromRaw(qint64 raw);
    // The stored choice; a value outside the cases reads as hex.
    static ColorFormat current();
    static QList<ColorFormat> allCases();

    int raw() const { return value; }
    // The settings list's label: orange (255, 102, 0) written in this format.
    QString name() const;
    // The colour of 8-bit components (clamped to 0…255) written in this format.
    QString format(int red, int green, int blue) const;

    friend bool operator==(ColorFormat, ColorFormat) = default;

    Case value;
};

} // namespace vistrel

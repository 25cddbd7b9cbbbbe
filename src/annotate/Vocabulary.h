#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace vistrel {

// The annotation tools, stored by raw value in the preferences.
enum class Tool : int {
    none = 0,
    rect = 1,
    ellipse = 2,
    arrow = 3,
    pen = 4,
    text = 5,
    mosaic = 6,
    number = 7,
    diamond = 8,
    line = 9,
    eraser = 10,
};

std::optional<Tool> toolFromRaw(qint64 raw);
// Whether the hand-drawn look can render the tool.
bool isSketchable(Tool tool);
// The remembered shape of the shape button: rect, ellipse or diamond, else rect.
Tool shapeToolFromRaw(qint64 raw);

enum class TextStyle : int {
    plain = 0,
    whiteStroke = 1,
    bold = 2,
    label = 3,
    highlight = 4,
    shadow = 5
};
enum class NumberStyle : int { solid = 0, outline = 1, square = 2, pin = 3, glow = 4 };
// `double_` is the two-headed arrow ("double" is taken by the language).
enum class ArrowHead : int { solid = 0, open = 1, triangle = 2, dot = 3, double_ = 4, none = 5 };

inline constexpr std::array<TextStyle, 6> allTextStyles{
    TextStyle::plain, TextStyle::whiteStroke, TextStyle::bold,
    TextStyle::label, TextStyle::highlight,   TextStyle::shadow};
inline constexpr std::array<NumberStyle, 5> allNumberStyles{
    NumberStyle::solid, NumberStyle::outline, NumberStyle::square, NumberStyle::pin,
    NumberStyle::glow};
inline constexpr std::array<ArrowHead, 6> allArrowHeads{ArrowHead::solid,    ArrowHead::open,
                                                        ArrowHead::triangle, ArrowHead::dot,
                                                        ArrowHead::double_,  ArrowHead::none};

std::optional<TextStyle> textStyleFromRaw(qint64 raw);
std::optional<NumberStyle> numberStyleFromRaw(qint64 raw);
std::optional<ArrowHead> arrowHeadFromRaw(qint64 raw);
// Stored values outside a set fall back to a fixed case.
TextStyle textStyleOrDefault(qint64 raw);     // bold
NumberStyle numberStyleOrDefault(qint64 raw); // solid
ArrowHead arrowHeadOrDefault(qint64 raw);     // solid

// Localized display names.
QString name(TextStyle style);
QString name(NumberStyle style);
QString name(ArrowHead head);

// The fixed colour and size tables of the annotation editor (sizes in points).
class Palette {
public:
    static const QList<QColor> &colors();
    static const QList<qreal> &lineWidths();
    static const QList<qreal> &mosaicWidths();
    static const QList<qreal> &numberRadius();
    static const QList<qreal> &textSizes();
    static const QStringList &textSizeNames();

    // Whether marks on this colour must be dark: luma 0.299 r + 0.587 g + 0.114 b above
    // 0.62 (sRGB components 0…1). An invalid colour is not light.
    static bool isLight(const QColor &color);
    static bool isLight(double red, double green, double blue);

    // The fill of rect, ellipse and diamond: 0 none, 1 translucent, 2 solid; other stored
    // values: below 1 none, above 2 translucent.
    enum class Fill { none, translucent, solid };
    static Fill fillKind(qint64 fill);
};

// The element at the index, or nothing when the index lies outside the list.
template <typename List>
std::optional<typename List::value_type> safeAt(const List &list, qint64 index)
{
    if (index < 0 || index >= qint64(list.size()))
        return std::nullopt;
    return list[index];
}

} // namespace vistrel

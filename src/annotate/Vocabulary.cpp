/*
 * Turns stored raw numbers into the annotation enums, names their cases for display, and holds the
 * editor's colour and size tables. The FromRaw functions refuse numbers outside their enum, while
 * the OrDefault ones build on them and put a fixed case in place of a refusal. The tables are
 * built on first use and returned by reference, and callers address them by index.
 */
#include "annotate/Vocabulary.h"

#include "core/Localization.h"

namespace vistrel {

std::optional<Tool> toolFromRaw(qint64 raw)
{
    // The range is tested on the 64-bit value before the cast: 4294967297 cut down to 32 bits
    // would pass for 1, rect. The upper bound has to grow with the enum. Zero is accepted and
    // gives Tool::none, not an empty result.
    if (raw < 0 || raw > 10)
        return std::nullopt;
    return Tool(raw);
}

bool isSketchable(Tool tool)
{
    switch (tool) {
    case Tool::rect:
    case Tool::ellipse:
    case Tool::arrow:
    case Tool::pen:
    case Tool::diamond:
    case Tool::line:
        return true;
    // A newly added tool counts as not sketchable until it is listed above.
    default:
        return false;
    }
}

Tool shapeToolFromRaw(qint64 raw)
{
    const std::optional<Tool> tool = toolFromRaw(raw);
    // An empty optional equals neither case, so refused numbers reach the rect fallback along with
    // other tools: 8 gives diamond, while 9 (line) and 11 both give rect.
    if (tool == Tool::ellipse || tool == Tool::diamond)
        return *tool;
    return Tool::rect;
}

std::optional<TextStyle> textStyleFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return TextStyle(raw);
}

std::optional<NumberStyle> numberStyleFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return NumberStyle(raw);
}

std::optional<ArrowHead> arrowHeadFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return ArrowHead(raw);
}

TextStyle textStyleOrDefault(qint64 raw)
{
    // Only refused numbers become bold: 0 is valid and stays plain, 6 turns into bold.
    return textStyleFromRaw(raw).value_or(TextStyle::bold);
}

NumberStyle numberStyleOrDefault(qint64 raw)
{
    return numberStyleFromRaw(raw).value_or(NumberStyle::solid);
}

ArrowHead arrowHeadOrDefault(qint64 raw)
{
    return arrowHeadFromRaw(raw).value_or(ArrowHead::solid);
}

QString name(TextStyle style)
{
    // Without a default case, compilers can warn when a new style has no name here. The empty
    // string after the switch is for values that match no enumerator.
    switch (style) {
    case TextStyle::plain:
        return L(QStringLiteral("纯色"));
    case TextStyle::whiteStroke:
        return L(QStringLiteral("白描边"));
    case TextStyle::bold:
        return L(QStringLiteral("爆款"));
    case TextStyle::label:
        return L(QStringLiteral("标签"));
    case TextStyle::highlight:
        return L(QStringLiteral("荧光笔"));
    case TextStyle::shadow:
        return L(QStringLiteral("投影"));
    }
    return {};
}

QString name(NumberStyle style)
{
    switch (style) {
    case NumberStyle::solid:
        return L(QStringLiteral("实心"));
    case NumberStyle::outline:
        return L(QStringLiteral("描边"));
    case NumberStyle::square:
        return L(QStringLiteral("方块"));
    case NumberStyle::pin:
        return L(QStringLiteral("定位针"));
    case NumberStyle::glow:
        return L(QStringLiteral("光晕"));
    }
    return {};
}

QString name(ArrowHead head)
{
    // ArrowHead::none is a real choice with its own name, not a missing value.
    switch (head) {
    case ArrowHead::solid:
        return L(QStringLiteral("粗箭头"));
    case ArrowHead::open:
        return L(QStringLiteral("开口"));
    case ArrowHead::triangle:
        return L(QStringLiteral("三角"));
    case ArrowHead::dot:
        return L(QStringLiteral("圆点"));
    case ArrowHead::double_:
        return L(QStringLiteral("双向"));
    case ArrowHead::none:
        return L(QStringLiteral("直线"));
    }
    return {};
}

const QList<QColor> &Palette::colors()
{
    // Text themes refer to these colours by position, so reordering them would recolour the
    // presets; index 3, for example, is the blue one.
    static const QList<QColor> table{
        QColor::fromRgbF(1.0f, 0.23f, 0.19f),  QColor::fromRgbF(1.0f, 0.83f, 0.0f),
        QColor::fromRgbF(0.2f, 0.78f, 0.35f),  QColor::fromRgbF(0.04f, 0.52f, 1.0f),
        QColor::fromRgbF(0.69f, 0.32f, 0.87f), QColor::fromRgbF(1.0f, 0.18f, 0.47f),
        QColor::fromRgbF(1.0f, 1.0f, 1.0f),    QColor::fromRgbF(0.08f, 0.08f, 0.09f),
    };
    return table;
}

const QList<qreal> &Palette::lineWidths()
{
    static const QList<qreal> table{2, 4, 7};
    return table;
}

const QList<qreal> &Palette::mosaicWidths()
{
    static const QList<qreal> table{14, 24, 40};
    return table;
}

const QList<qreal> &Palette::numberRadius()
{
    static const QList<qreal> table{11, 14, 18};
    return table;
}

const QList<qreal> &Palette::textSizes()
{
    static const QList<qreal> table{18, 26, 38, 56};
    return table;
}

const QStringList &Palette::textSizeNames()
{
    // Runs parallel to textSizes(): index 2 is the third name and 38 points, so both lists must
    // change together. Unlike the name() functions, which call L() each time, this list is
    // localized once.
    static const QStringList table{L(QStringLiteral("小")), L(QStringLiteral("中")),
                                   L(QStringLiteral("大")), L(QStringLiteral("特大"))};
    return table;
}

bool Palette::isLight(double red, double green, double blue)
{
    // The palette's yellow (1, 0.83, 0) gives 0.299 + 0.487 = 0.786 and is light; its green (0.2,
    // 0.78, 0.35) gives about 0.558 and is not.
    return 0.299 * red + 0.587 * green + 0.114 * blue > 0.62;
}

bool Palette::isLight(const QColor &color)
{
    if (!color.isValid())
        return false;
    const QColor rgb = color.toRgb();
    return isLight(rgb.redF(), rgb.greenF(), rgb.blueF());
}

Palette::Fill Palette::fillKind(qint64 fill)
{
    // No number is refused here, unlike in the FromRaw functions: -3 ends as none, and 7 passes
    // this test, is not 2, and so ends as translucent.
    if (fill < 1)
        return Fill::none;
    return fill == 2 ? Fill::solid : Fill::translucent;
}

} // namespace vistrel

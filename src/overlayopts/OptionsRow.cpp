/*
 * Holds the rules behind the options bar as plain functions of their arguments: which items a tool
 * gets, how stored values map to control positions and back, and where chips and the typing field
 * lie. Stored numbers are brought into range here, so that old or damaged preferences still select
 * something that exists. Positions count up from the bottom left, and the code that places widgets
 * has to turn them over.
 */
#include "overlayopts/OptionsRow.h"

#include "core/HotKeys.h"
#include "core/Localization.h"

#include <algorithm>
#include <cmath>

namespace vistrel::options {

// The tools with a row of their own return early; the others collect their groups in a fixed order
// and share the size dots at the end. An arrow, for example, starts with its heads, then gets the
// sketch group if isSketchable allows it, then the dots and colours.
std::optional<RowSpec> rowFor(Tool tool)
{
    using enum Item;
    RowSpec row;
    switch (tool) {
    case Tool::none:
        return std::nullopt;
    case Tool::eraser:
        row.items = {eraserHint};
        row.padding = 10;
        return row;
    case Tool::text:
        row.items = {themeLabel, themePopUp, separator, styleLabel, styleGrid,
                     separator,  fontPopUp,  textSizes, separator,  colors};
        // The style grid is 43 points high and would not fit the usual height of 36.
        row.height = 52;
        return row;
    default:
        break;
    }

    // Each optional group ends with its own separator, which works because the size dots always
    // follow.
    if (tool == Tool::arrow)
        row.items << arrowHeads << separator;
    if (tool == Tool::rect || tool == Tool::ellipse || tool == Tool::diamond)
        row.items << shapePicker << separator << fillLabel << fill << separator;
    if (isSketchable(tool))
        row.items << opacityLabel << opacitySlider << separator << sketch << separator;
    if (tool == Tool::number)
        row.items << numberStyles << numberText << separator;
    row.items << sizeDots;
    // The mosaic takes no colour, so the separator goes with the colours and none is left at the
    // end.
    if (tool != Tool::mosaic)
        row.items << separator << colors;
    return row;
}

int shapeSegment(Tool tool)
{
    const auto *it = std::find(shapeTools.begin(), shapeTools.end(), tool);
    return it == shapeTools.end() ? 0 : int(it - shapeTools.begin());
}

Tool shapeAtSegment(int segment)
{
    if (segment < 0 || segment >= int(shapeTools.size()))
        return shapeTools[0];
    return shapeTools[size_t(segment)];
}

// Limits the value before narrowing it to int, so a huge number cannot wrap round: 7 gives 2, -1
// gives 0.
int fillSegment(qint64 fill)
{
    return int(std::clamp<qint64>(fill, 0, 2));
}

int fontItem(qint64 textFont, qsizetype fontCount)
{
    // An empty list gives -1, which a combo box takes as no selection.
    if (fontCount <= 0)
        return -1;
    return int(std::clamp<qint64>(textFont, 0, qint64(fontCount) - 1));
}

ThemeChoice themeChoice(std::optional<int> matchingTheme)
{
    if (!matchingTheme || *matchingTheme < 0)
        return {0, false};
    return {*matchingTheme + 1, true};
}

// Widths of zero leave each column at the usual 52 points; a negative count is treated as no
// chips.
StyleGrid styleGridLayout(int chipCount)
{
    return styleGridLayout(QList<qreal>(std::max(0, chipCount), 0.0));
}

// Fills the upper row first and gives it the odd chip. Five chips make three columns: chips 0 to 2
// at y 23, chips 3 and 4 at y 0. At the usual width the columns start at 0, 55 and 110, and the
// grid is 162 wide.
StyleGrid styleGridLayout(const QList<qreal> &chipWidths)
{
    constexpr qreal chipWidth = 52;
    constexpr qreal chipHeight = 20;
    constexpr qreal gap = 3;
    StyleGrid grid;
    const int n = int(chipWidths.size());
    const int columns = (n + 1) / 2;
    QList<qreal> widths(columns, chipWidth);
    // Chips i and i + columns share a column, so the wider one decides. Rounding up keeps a name
    // of 60.2 points whole in 61.
    for (int i = 0; i < n; ++i)
        widths[i % columns] = std::max(widths[i % columns], std::ceil(chipWidths[i]));
    QList<qreal> lefts(columns, 0);
    for (int c = 1; c < columns; ++c)
        lefts[c] = lefts[c - 1] + widths[c - 1] + gap;
    // The height is two rows of 20 and a gap of 3. Without chips there are no columns, so the
    // lists' last elements must not be read.
    grid.size = QSizeF(columns > 0 ? lefts.last() + widths.last() : 0, 43);
    for (int i = 0; i < n; ++i) {
        const qreal y = i < columns ? 23 : 0;
        grid.frames.append(QRectF(lefts[i % columns], y, widths[i % columns], chipHeight));
    }
    return grid;
}

int opacitySliderValue(double opacity)
{
    // NaN and infinity have no meaningful rounding, so they count as fully opaque.
    if (!std::isfinite(opacity))
        return 100;
    // Rounds instead of cutting off, since 0.29 * 100 comes out just below 29 and would otherwise
    // slip to 28 at the next build.
    return int(std::clamp<long>(std::lround(opacity * 100), 10, 100));
}

double opacityFromSlider(int value)
{
    return std::clamp(value, 10, 100) / 100.0;
}

QString opacityLabelText(AppLanguage language)
{
    if (language == AppLanguage::zh)
        return QStringLiteral("透明");
    return L(QStringLiteral("透明度"));
}

// A box at (100, 50) of 200 by 40 with padding 8 gives a field at (106, 58) of 224 by 26. A box
// only 20 wide would give 44 and is raised to 60.
QRectF editorFrame(const QRectF &box, qreal padding)
{
    const qreal p = padding;
    return {box.x() + p - 2, box.y() + p, std::max(60.0, box.width() - 2 * p + 40),
            box.height() - 2 * p + 2};
}

} // namespace vistrel::options

#pragma once

#include "annotate/Vocabulary.h"
#include "core/AppLanguage.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace vistrel {

// What the overlay's options bar holds for each tool, and the small rules behind its
// controls, without any widget: the bar builder turns these into controls.
namespace options {

// One piece of an options row. `sizeDots` stands for the three stroke-size dots and
// `colors` for one dot per palette colour.
enum class Item {
    separator,
    shapePicker,
    fillLabel,
    fill,
    opacityLabel,
    opacitySlider,
    sketch,
    arrowHeads,
    numberStyles,
    numberText,
    sizeDots,
    colors,
    themeLabel,
    themePopUp,
    styleLabel,
    styleGrid,
    fontPopUp,
    textSizes,
    eraserHint,
};

// A row and how it is laid out (points).
struct RowSpec {
    QList<Item> items;
    qreal height = 36;
    qreal padding = 8;
    qreal spacing = 4;
};

// The row of a tool, left to right; nothing when the bar is hidden (no tool).
std::optional<RowSpec> rowFor(Tool tool);

// The diameters of the three stroke-size dots, for the size indices 0, 1, 2.
inline constexpr std::array<qreal, 3> sizeDotDiameters{4, 7, 11};

// The shapes of the shape picker, in segment order.
inline constexpr std::array<Tool, 3> shapeTools{Tool::rect, Tool::ellipse, Tool::diamond};
// The segment that shows a tool (0 when it is no shape).
int shapeSegment(Tool tool);
// The shape of a segment; a negative or unknown segment counts as the first.
Tool shapeAtSegment(int segment);

// The fill segment of a stored fill (0 none, 1 translucent, 2 solid).
int fillSegment(qint64 fill);

// The font pop-up's selected item: the stored font, limited to the list.
int fontItem(qint64 textFont, qsizetype fontCount);

// The theme pop-up: item 0 is "自定义", item i + 1 the theme i. When the current settings
// equal a theme, that theme is selected and "自定义" is hidden.
struct ThemeChoice {
    int selectedItem = 0;
    bool customHidden = false;
};
ThemeChoice themeChoice(std::optional<int> matchingTheme);

// The style chips in two rows: frames in the grid container's points (origin bottom left)
// and the container's size.
struct StyleGrid {
    QList<QRectF> frames;
    QSizeF size;
};
StyleGrid styleGridLayout(int chipCount);
// The same grid for chips that need these widths to show their names: a column is as wide
// as its widest chip, never narrower than the usual 52 points.
StyleGrid styleGridLayout(const QList<qreal> &chipWidths);

// The opacity slider: its value for a stored opacity (10 … 100) and the opacity it stores.
int opacitySliderValue(double opacity);
double opacityFromSlider(int value);
// The label before the slider: the short "透明" in Chinese, else the localized "透明度".
QString opacityLabelText(AppLanguage language);

// Where the invisible typing field lies over a text annotation (view points, origin bottom
// left): 2 points left of the text block at its bottom edge, 40 points wider and 2 points
// taller than the block, never narrower than 60 points. `box` is the text's box and
// `padding` its style's padding.
QRectF editorFrame(const QRectF &box, qreal padding);

// The time (whole milliseconds) from which a theme change is worth a log line.
inline constexpr qint64 slowThemeMs = 21;

} // namespace options

} // namespace vistrel

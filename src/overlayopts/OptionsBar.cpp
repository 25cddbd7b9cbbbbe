/*
 * Builds the overlay's options bar from the item list that options::rowFor gives for the current
 * tool, and carries each choice back into the program. build walks the items, and appendItem makes
 * the controls and sets their starting values from OverlayState or Prefs before it connects their
 * signals, so filling the bar does not count as a choice. The signals pass through onView to the
 * static handlers. Tool, text and colour choices live in the view's state as well as in the
 * preferences; arrow head, fill, opacity, sketch and number settings are read from Prefs alone.
 * Handlers that rebuild the bar store the new value first, because the rebuild reads it again.
 */
#include "overlayopts/OptionsBar.h"

#include "annotate/Fonts.h"
#include "annotate/TextTheme.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "hud/ColorDot.h"
#include "hud/HUDPanel.h"
#include "hud/HudControls.h"
#include "hud/HudStyle.h"
#include "hud/RowLayout.h"
#include "hud/SizeDot.h"
#include "hud/StyleChip.h"
#include "hud/SymbolIcons.h"
#include "overlay/KeyboardBack.h"
#include "overlay/OverlayView.h"
#include "overlayopts/HudSegmentedControl.h"
#include "overlayopts/OptionsRow.h"
#include "overlayopts/PopUpButton.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSlider>
#include <QStyledItemDelegate>

#include <cmath>

namespace vistrel {

using options::Item;

namespace {

// Limits the index to the palette, so a stored index that no longer fits still gives a colour:
// with six colours, 9 becomes 5 and -3 becomes 0. The clamp works on 64 bits before the cast to
// the list's index type.
QColor paletteColor(qint64 index)
{
    const QList<QColor> &colors = Palette::colors();
    // An empty palette has to be caught here, since the upper limit of the clamp would be -1,
    // below its lower limit.
    if (colors.isEmpty())
        return Qt::red;
    return colors[qsizetype(std::clamp<qint64>(index, 0, colors.size() - 1))];
}

// Turns a text size index into the font size that an annotation stores, with the same limits as
// paletteColor. The state and the preferences keep the index; only the annotation gets the size
// itself.
qreal textSize(qint64 index)
{
    const QList<qreal> &sizes = Palette::textSizes();
    if (sizes.isEmpty())
        return 26;
    return sizes[qsizetype(std::clamp<qint64>(index, 0, sizes.size() - 1))];
}

// Makes the callback that both pop-ups run when their list has closed. It holds the view through a
// QPointer, so a list that closes after the view is gone does nothing.
std::function<void()> keyboardBackAfterPopup(OverlayView &view)
{
    return [v = QPointer<OverlayView>(&view)] {
        if (v)
            takeKeyboardBackLater(*v);
    };
}

// Runs a handler on the view while it still exists.
template <typename F> auto onView(OverlayView &view, F handler)
{
    // The generic lambda passes on the signal's arguments as they come, so a handler must accept
    // what its signal sends: an int for activated and valueChanged, a bool for clicked and
    // toggled. The connections name the control as context and so end with the control; the
    // QPointer covers the other case, a control that outlives the view.
    return [v = QPointer<OverlayView>(&view), handler](auto... args) {
        if (v)
            handler(*v, args...);
    };
}

// Sets the check mark before the caller connects toggled, so the stored value is not written back
// while the bar is being built.
QCheckBox *checkBox(const QString &title, bool on, const QString &tip, QWidget *parent)
{
    auto *box = new QCheckBox(menuTitle(title), parent);
    box->setChecked(on);
    box->setFocusPolicy(Qt::NoFocus);
    box->setToolTip(tip);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    box->setFont(font);
    // The font and colours come before adjustSize, which measures the box with the font it has at
    // that moment.
    useHudColors(box);
    box->adjustSize();
    return box;
}

// Builds a text-only segmented control. The segments are added first, so that the selected one
// exists when it is set and sizeToFit sees them all.
HudSegmentedControl *segments(const QStringList &labels, int selected, QWidget *parent)
{
    auto *control = new HudSegmentedControl(parent);
    for (const QString &label : labels)
        control->addSegment(label);
    control->setSelected(selected);
    control->sizeToFit();
    return control;
}

// Lists the themes as pictures behind a first item for custom settings, so theme i sits at item i
// + 1. themeChanged undoes this shift, and options::themeChoice applies it when it picks the
// selected item.
PopUpButton *themePopUp(OverlayView &view, QWidget *parent)
{
    const OverlayState &s = view.state();
    auto *popUp = new PopUpButton(parent);
    popUp->setObjectName(QStringLiteral("themePopUp"));
    popUp->setToolTip(L(QStringLiteral("文字主题")));
    popUp->addItem(L(QStringLiteral("自定义")));
    QSize iconSize(0, 0);
    for (const TextTheme &theme : TextTheme::all()) {
        QImage preview = theme.preview();
        // Converts the preview's pixels to points: a picture of 220 by 44 pixels with a ratio of 2
        // counts as 110 by 22. A null preview gives an invalid size, which leaves the largest size
        // so far as it is.
        const QSize points = preview.isNull()
                                 ? QSize()
                                 : (QSizeF(preview.size()) / preview.devicePixelRatio()).toSize();
        iconSize = iconSize.expandedTo(points);
        // The item has a picture and no text, so the theme's name goes into the tooltip and the
        // accessible text. PopUpButton::listWidth skips items without text and measures these by
        // their picture.
        popUp->addItem(QIcon(QPixmap::fromImage(preview)), QString());
        popUp->setItemData(popUp->count() - 1, theme.name, Qt::ToolTipRole);
        popUp->setItemData(popUp->count() - 1, theme.name, Qt::AccessibleTextRole);
    }
    // The button shows the chosen preview within its own size; the open list shows each
    // at its full size.
    popUp->setIconSize(iconSize.boundedTo(QSize(110, 22)));
    // This delegate takes the picture size from the view, which is why the view can have a larger
    // icon size than the button.
    popUp->setItemDelegate(new QStyledItemDelegate(popUp));
    popUp->view()->setIconSize(iconSize);
    // Compares all four text settings with the themes. When one matches, the custom item is hidden
    // and the theme selected: a match at theme 2 selects item 3. Otherwise item 0 is shown and
    // selected.
    const options::ThemeChoice choice = options::themeChoice(
        TextTheme::matching(s.textStyle, s.textFont, s.colorIndex, s.textSizeIndex));
    popUp->setItemHidden(0, choice.customHidden);
    popUp->setCurrentIndex(choice.selectedItem);
    popUp->setFixedSize(130, 26);
    popUp->setPopupClosed(keyboardBackAfterPopup(view));
    // activated is sent for the user's choices and not for setCurrentIndex, so selecting the
    // starting item above does not apply a theme.
    QObject::connect(
        popUp, &QComboBox::activated, popUp,
        onView(view, [](OverlayView &v, int item) { OptionsBar::themeChanged(v, item); }));
    return popUp;
}

// Lists the fonts in the order of Fonts::all, so the item number is the font index that
// fontChanged stores.
PopUpButton *fontPopUp(OverlayView &view, QWidget *parent)
{
    auto *popUp = new PopUpButton(parent);
    popUp->setObjectName(QStringLiteral("fontPopUp"));
    const QList<FontChoice> &fonts = Fonts::all();
    for (const FontChoice &choice : fonts) {
        popUp->addItem(choice.name);
        // Both the choice's font maker and its result may be empty. The name then stays in the
        // list's own font, and the item is still added to keep the numbering.
        if (const std::optional<QFont> f = choice.font ? choice.font(13) : std::nullopt)
            popUp->setItemData(popUp->count() - 1, Fonts::forQtText(*f), Qt::FontRole);
    }
    popUp->setCurrentIndex(options::fontItem(view.state().textFont, fonts.size()));
    // Wide enough for the longest font name in the interface font, its margins and arrow.
    int widest = 0;
    for (const FontChoice &choice : fonts)
        widest = std::max(widest, popUp->fontMetrics().horizontalAdvance(choice.name));
    // The button keeps at least 120 points: a longest name of 60 gives 120, one of 140 gives 174.
    popUp->setFixedSize(std::max(120, widest + 34), 24);
    popUp->setPopupClosed(keyboardBackAfterPopup(view));
    QObject::connect(
        popUp, &QComboBox::activated, popUp,
        onView(view, [](OverlayView &v, int index) { OptionsBar::fontChanged(v, index); }));
    return popUp;
}

// Measures the chip names first, lets options::styleGridLayout place them, then creates one chip
// for each style. Widths, frames and chips all follow the order of allTextStyles, which is what
// lets index i join them.
QWidget *styleGrid(OverlayView &view, QWidget *parent)
{
    QList<qreal> widths;
    for (const TextStyle style : allTextStyles)
        widths.append(StyleChip::plainWidthFor(name(style)));
    const options::StyleGrid grid = options::styleGridLayout(widths);
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("styleGrid"));
    box->resize(grid.size.toSize());
    for (size_t i = 0; i < allTextStyles.size(); ++i) {
        const TextStyle style = allTextStyles[i];
        auto *chip = new StyleChip(style, box);
        chip->setPlain(true);
        chip->setOn(style == view.state().textStyle);
        const QRectF f = grid.frames[qsizetype(i)];
        // The grid's frames count up from the bottom.
        chip->setGeometry(
            QRectF(f.x(), grid.size.height() - f.y() - f.height(), f.width(), f.height()).toRect());
        // The style is captured by value, so the chip needs no tag to say which style it stands
        // for.
        QObject::connect(
            chip, &QAbstractButton::clicked, chip,
            onView(view, [style](OverlayView &v, bool) { OptionsBar::styleClicked(v, style); }));
    }
    return box;
}

// Works in whole percent from 10 to 100; options::opacitySliderValue and
// options::opacityFromSlider convert from and to the stored fraction.
QSlider *opacitySlider(OverlayView &view, QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QStringLiteral("opacitySlider"));
    // The range must come before the value, because QSlider limits a value to its current range
    // and starts with a maximum of 99, which would turn 100 into 99. Both are set before
    // valueChanged is connected, so neither writes the preference.
    slider->setRange(10, 100);
    slider->setValue(options::opacitySliderValue(Prefs::opacity()));
    slider->setFixedSize(70, 18);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setToolTip(L(QStringLiteral("透明度")));
    useHudColors(slider);
    QObject::connect(
        slider, &QSlider::valueChanged, slider,
        onView(view, [](OverlayView &v, int value) { OptionsBar::opacityChanged(v, value); }));
    return slider;
}

// Appends the widgets for one item to the row, as children of the bar. Most items add one widget,
// while sizeDots and colors add a whole series. An item without a case here would add nothing.
void appendItem(OverlayView &view, Item item, QWidget *bar, QList<QWidget *> &row)
{
    const OverlayState &s = view.state();
    switch (item) {
    case Item::separator:
        row.append(separator(20, bar));
        return;
    case Item::themeLabel:
        row.append(hudLabel(L(QStringLiteral("主题")), 12, bar));
        return;
    case Item::themePopUp:
        row.append(themePopUp(view, bar));
        return;
    case Item::styleLabel:
        row.append(hudLabel(L(QStringLiteral("样式")), 12, bar));
        return;
    case Item::styleGrid:
        row.append(styleGrid(view, bar));
        return;
    case Item::fontPopUp:
        row.append(fontPopUp(view, bar));
        return;
    case Item::textSizes: {
        // Segment i stands for size index i, so the names must be in the order of
        // Palette::textSizes.
        HudSegmentedControl *control =
            segments(Palette::textSizeNames(), int(s.textSizeIndex), bar);
        control->setObjectName(QStringLiteral("textSizes"));
        QObject::connect(control, &HudSegmentedControl::activated, control,
                         onView(view, [](OverlayView &v, int segment) {
                             OptionsBar::textSizeChanged(v, segment);
                         }));
        row.append(control);
        return;
    }
    case Item::arrowHeads: {
        QStringList labels;
        for (const ArrowHead head : allArrowHeads)
            labels << name(head);
        // The segment number is the arrow head's numeric value, both here and when
        // arrowHeadChanged stores it. allArrowHeads therefore has to list the values in numeric
        // order from 0, or the control would show one head and store another.
        HudSegmentedControl *control =
            segments(labels, int(arrowHeadOrDefault(Prefs::arrowHead())), bar);
        control->setObjectName(QStringLiteral("arrowHeads"));
        QObject::connect(control, &HudSegmentedControl::activated, control,
                         onView(view, [](OverlayView &v, int segment) {
                             OptionsBar::arrowHeadChanged(v, segment);
                         }));
        row.append(control);
        return;
    }
    case Item::shapePicker: {
        auto *control = new HudSegmentedControl(bar);
        control->setObjectName(QStringLiteral("shapePicker"));
        // The tooltips are matched to options::shapeTools by position: rectangle, ellipse,
        // diamond. A change in the order or number of the shapes needs the same change here.
        const QStringList tips{L(QStringLiteral("矩形")), L(QStringLiteral("椭圆")),
                               L(QStringLiteral("菱形"))};
        for (size_t i = 0; i < options::shapeTools.size(); ++i)
            control->addSegment(
                SymbolIcons::icon(OverlayView::shapeSymbol(options::shapeTools[i]), 13),
                tips[qsizetype(i)]);
        control->setSelected(options::shapeSegment(s.tool));
        control->sizeToFit();
        QObject::connect(control, &HudSegmentedControl::activated, control,
                         onView(view, [](OverlayView &v, int segment) {
                             OptionsBar::shapeChanged(v, segment);
                         }));
        row.append(control);
        return;
    }
    case Item::fillLabel:
        row.append(hudLabel(L(QStringLiteral("填充")), 12, bar));
        return;
    case Item::fill: {
        auto *control = new HudSegmentedControl(bar);
        control->setObjectName(QStringLiteral("fill"));
        // The order of the three segments is the stored format: 0 no fill, 1 translucent, 2 solid.
        // fillChanged saves the segment number as it is, so reordering them would change what
        // saved settings mean.
        control->addSegment(L(QStringLiteral("无")));
        control->addSegment(L(QStringLiteral("淡色")), L(QStringLiteral("跟边框同色、调淡")));
        control->addSegment(L(QStringLiteral("实心")), L(QStringLiteral("跟边框同色")));
        control->setSelected(options::fillSegment(Prefs::fill()));
        control->sizeToFit();
        QObject::connect(
            control, &HudSegmentedControl::activated, control,
            onView(view, [](OverlayView &v, int segment) { OptionsBar::fillChanged(v, segment); }));
        row.append(control);
        return;
    }
    case Item::opacityLabel: {
        QLabel *label = hudLabel(options::opacityLabelText(AppLanguages::current()), 12, bar);
        label->setObjectName(QStringLiteral("opacityLabel"));
        row.append(label);
        return;
    }
    case Item::opacitySlider:
        row.append(opacitySlider(view, bar));
        return;
    case Item::sketch: {
        QCheckBox *box =
            checkBox(L(QStringLiteral("手绘")), Prefs::sketch(),
                     L(QStringLiteral("手绘风格：线条像手画的（类似 Excalidraw）")), bar);
        box->setObjectName(QStringLiteral("sketch"));
        QObject::connect(box, &QCheckBox::toggled, box, onView(view, [](OverlayView &v, bool on) {
                             OptionsBar::sketchChanged(v, on);
                         }));
        row.append(box);
        return;
    }
    case Item::numberStyles: {
        QStringList labels;
        for (const NumberStyle style : allNumberStyles)
            labels << name(style);
        // As with the arrow heads, the segment number doubles as the enum's value, so
        // allNumberStyles must run in numeric order from 0.
        HudSegmentedControl *control =
            segments(labels, int(numberStyleOrDefault(Prefs::numberStyle())), bar);
        control->setObjectName(QStringLiteral("numberStyles"));
        QObject::connect(control, &HudSegmentedControl::activated, control,
                         onView(view, [](OverlayView &v, int segment) {
                             OptionsBar::numberStyleChanged(v, segment);
                         }));
        row.append(control);
        return;
    }
    case Item::numberText: {
        QCheckBox *box = checkBox(L(QStringLiteral("带文字")), Prefs::numberText(),
                                  L(QStringLiteral("放下序号后直接在旁边打字说明")), bar);
        box->setObjectName(QStringLiteral("numberText"));
        QObject::connect(box, &QCheckBox::toggled, box, onView(view, [](OverlayView &v, bool on) {
                             OptionsBar::numberTextChanged(v, on);
                         }));
        row.append(box);
        return;
    }
    case Item::sizeDots:
        // The tag is the size index: 0, 1 and 2 give dots of 4, 7 and 11. The click handler
        // captures its own copy, because the loop variable goes on changing.
        for (int tag = 0; tag < int(options::sizeDotDiameters.size()); ++tag) {
            auto *dot = new SizeDot(options::sizeDotDiameters[size_t(tag)], bar);
            dot->setTag(tag);
            dot->setOn(s.sizeIndex == tag);
            QObject::connect(
                dot, &QAbstractButton::clicked, dot,
                onView(view, [tag](OverlayView &v, bool) { OptionsBar::sizeClicked(v, tag); }));
            row.append(dot);
        }
        return;
    case Item::colors: {
        const QList<QColor> &colors = Palette::colors();
        for (int i = 0; i < int(colors.size()); ++i) {
            // The dot's position in the palette is the colour index, which is what gets stored;
            // the colour itself is looked up again by paletteColor when an annotation needs it.
            auto *dot = new ColorDot(colors[i], bar);
            dot->setTag(i);
            dot->setOn(s.colorIndex == i);
            QObject::connect(
                dot, &QAbstractButton::clicked, dot,
                onView(view, [i](OverlayView &v, bool) { OptionsBar::colorClicked(v, i); }));
            row.append(dot);
        }
        return;
    }
    case Item::eraserHint:
        row.append(hudLabel(L(QStringLiteral("按住拖过要擦的标注，Ctrl+Z 可恢复")), 12, bar));
        return;
    }
}

} // namespace

// Works out the row before touching any control, so a hidden bar costs no widgets. The controls
// are collected in item order, and that order is their order on the bar.
void OptionsBar::build(OverlayView &view, HUDPanel &bar)
{
    const std::optional<options::RowSpec> rowLayout = options::rowFor(view.state().tool);
    if (view.state().aiMode || !rowLayout) {
        bar.hide();
        return;
    }
    QList<QWidget *> row;
    for (const Item item : rowLayout->items)
        appendItem(view, item, &bar, row);
    // The bar is shown only after the row has been laid out with the height, padding and spacing
    // of its tool.
    layoutRow(row, &bar, rowLayout->height, rowLayout->padding, rowLayout->spacing);
    bar.show();
}

// Recolours the annotation being edited, if there is one, and then rebuilds the bar so that
// another dot is marked. In the text row the rebuild also compares the settings with the themes
// again, so a colour that departs from the chosen theme changes the theme pop-up too.
void OptionsBar::colorClicked(OverlayView &view, int index)
{
    OverlayState &s = view.state();
    s.colorIndex = index;
    Prefs::setColorIndex(index);
    if (s.editAnno) {
        s.editAnno->color = paletteColor(s.colorIndex);
        view.updateLive();
    }
    view.rebuildOptionsBar();
    // Refocusing the editor comes last, after the rebuild has replaced the controls.
    view.refocusEditor();
}

// Has no step for an annotation being edited, because the text row from options::rowFor holds no
// size dots.
void OptionsBar::sizeClicked(OverlayView &view, int index)
{
    view.state().sizeIndex = index;
    Prefs::setSizeIndex(index);
    view.rebuildOptionsBar();
}

// Follows the same order as the other text settings: state, preference, edited annotation,
// rebuild, focus. The number stored is the enum's own value, so renumbering TextStyle would change
// the meaning of saved settings.
void OptionsBar::styleClicked(OverlayView &view, TextStyle style)
{
    OverlayState &s = view.state();
    s.textStyle = style;
    Prefs::setTextStyle(qint64(style));
    if (s.editAnno) {
        s.editAnno->style = style;
        view.syncEditor();
    }
    view.rebuildOptionsBar();
    view.refocusEditor();
}

// Applies the theme's style, font, colour and size together and measures how long that takes, the
// rebuild of the bar included.
void OptionsBar::themeChanged(OverlayView &view, int item)
{
    QElapsedTimer timer;
    timer.start();
    const QList<TextTheme> &themes = TextTheme::all();
    // Item 0 gives -1 and fails the check below, as does an item past the last theme; neither
    // changes a setting.
    const int k = item - 1;
    if (k >= 0 && k < int(themes.size())) {
        const TextTheme &theme = themes[k];
        OverlayState &s = view.state();
        // All four settings are in place before the rebuild, since the theme pop-up is selected by
        // comparing all four. With only some of them set, the new bar could show the custom item
        // or another theme.
        s.textStyle = theme.style;
        s.textFont = theme.fontIndex();
        s.colorIndex = theme.color;
        s.textSizeIndex = theme.size;
        Prefs::setTextStyle(qint64(s.textStyle));
        Prefs::setTextFont(s.textFont);
        Prefs::setColorIndex(s.colorIndex);
        Prefs::setTextSizeIndex(s.textSizeIndex);
        // The annotation takes the finished colour and font size, looked up from the indices, and
        // the editor is synced once after all four fields have changed.
        if (const AnnotationRef &a = s.editAnno) {
            a->style = s.textStyle;
            a->fontIndex = s.textFont;
            a->color = paletteColor(s.colorIndex);
            a->fontSize = textSize(s.textSizeIndex);
            view.syncEditor();
        }
        view.rebuildOptionsBar();
        view.refocusEditor();
    }
    const qint64 ms = timer.elapsed();
    // The time is in whole milliseconds and the limit is included: 21 is logged, 20 is not.
    if (ms >= options::slowThemeMs)
        PerfMonitor::log(QStringLiteral("换主题用了 ") + QString::number(ms) +
                         QStringLiteral("ms"));
}

// A negative index means that no item is chosen, as options::fontItem returns for an empty font
// list, and must not reach the preferences. Any other index is stored as given.
void OptionsBar::fontChanged(OverlayView &view, int index)
{
    if (index < 0)
        return;
    OverlayState &s = view.state();
    s.textFont = index;
    Prefs::setTextFont(index);
    if (s.editAnno) {
        s.editAnno->fontIndex = index;
        view.syncEditor();
    }
    view.rebuildOptionsBar();
    view.refocusEditor();
}

// The index goes to the state and the preferences, while the edited annotation gets the size that
// textSize finds for it.
void OptionsBar::textSizeChanged(OverlayView &view, int index)
{
    if (index < 0)
        return;
    OverlayState &s = view.state();
    s.textSizeIndex = index;
    Prefs::setTextSizeIndex(index);
    if (s.editAnno) {
        s.editAnno->fontSize = textSize(index);
        view.syncEditor();
    }
    view.rebuildOptionsBar();
    view.refocusEditor();
}

// Writes the preference alone, because the view's state is not used for this setting: the next
// build reads it from Prefs. Here giveKeysBack takes the place of refocusEditor, which serves the
// text controls.
void OptionsBar::arrowHeadChanged(OverlayView &view, int segment)
{
    Prefs::setArrowHead(segment);
    giveKeysBack(view);
}

// Unlike the arrow head, a new fill also rebuilds the bar, so the preference has to be written
// before that.
void OptionsBar::fillChanged(OverlayView &view, int segment)
{
    Prefs::setFill(segment);
    view.rebuildOptionsBar();
    giveKeysBack(view);
}

// Runs for each value the slider passes while it is dragged, so it only stores the fraction, 55
// becoming 0.55. A rebuild here would replace the slider in the middle of the drag.
void OptionsBar::opacityChanged(OverlayView &, int sliderValue)
{
    Prefs::setOpacity(options::opacityFromSlider(sliderValue));
}

void OptionsBar::sketchChanged(OverlayView &view, bool on)
{
    Prefs::setSketch(on);
    giveKeysBack(view);
}

void OptionsBar::numberStyleChanged(OverlayView &view, int segment)
{
    Prefs::setNumberStyle(segment);
    giveKeysBack(view);
}

void OptionsBar::numberTextChanged(OverlayView &view, bool on)
{
    Prefs::setNumberText(on);
    giveKeysBack(view);
}

// Turns the segment into a tool, with an unknown segment counting as the rectangle. The shape is
// stored under its own key as the number of the Tool value, and then becomes the view's shape
// tool.
void OptionsBar::shapeChanged(OverlayView &view, int segment)
{
    const Tool shape = options::shapeAtSegment(segment);
    PrefStore::shared().setValue(QStringLiteral("shapeTool"), int(shape));
    view.setShapeTool(shape);
    giveKeysBack(view);
}

} // namespace vistrel

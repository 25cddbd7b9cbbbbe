/*
 * Drives the options bar through its own controls: the OptionsBarTest cases make an OverlayView
 * over a noise image, preselect an area, click a tool and work the row built for it. Results are
 * read back from the view's state, from Prefs and from the annotations drawn. Prefs is shared
 * between views and gives a new view its starting values, so tests set it before making the view.
 * A choice can make the bar again, so controls are looked up afresh afterwards. The last two tests
 * measure texts against the room they get in three languages.
 */
#include "annotate/TextTheme.h"
#include "core/AppLanguage.h"
#include "core/ColorNames.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "hud/ColorDot.h"
#include "hud/HUDPanel.h"
#include "hud/IconButton.h"
#include "hud/SizeDot.h"
#include "hud/StyleChip.h"
#include "overlay/MagnifierReadout.h"
#include "overlayopts/HudSegmentedControl.h"
#include "overlayopts/OverlayViewSupport.h"
#include "overlayopts/PopUpButton.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QSlider>
#include <QStyleOptionMenuItem>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Only direct children of the bar are listed, so widgets nested inside another control do not
// disturb the counts. The style chips sit deeper and need a full search instead.
template <typename T> QList<T *> controls(const OverlayView &view)
{
    return view.optionsBar()->findChildren<T *>(QString(), Qt::FindDirectChildrenOnly);
}

// Searches the bar at any depth by object name and gives null when the current row has no such
// control. A name is found only while a tool whose row holds it is active.
template <typename T> T *control(const OverlayView &view, const QString &name)
{
    return view.optionsBar()->findChild<T *>(name);
}

// Clicks the middle of a segment with real mouse events, so the control's own hit testing is
// exercised too. A failed ASSERT here leaves this helper only; the calling test goes on.
void choose(HudSegmentedControl *control, int segment)
{
    ASSERT_NE(control, nullptr);
    click(control, control->segmentRect(segment).center());
}

class OptionsBarTest : public OptionsViewTest {
protected:
    // The base class installs the overlay hooks first. The settings are then put to known values,
    // because what one test stores would otherwise be the starting point of the next.
    void SetUp() override
    {
        OptionsViewTest::SetUp();
        Prefs::setColorIndex(0);
        Prefs::setSizeIndex(1);
        Prefs::setTextStyle(qint64(TextStyle::bold));
        Prefs::setTextFont(0);
        Prefs::setTextSizeIndex(0);
        Prefs::setFill(0);
        Prefs::setOpacity(1);
        Prefs::setSketch(false);
        Prefs::setNumberText(false);
        PrefStore::shared().remove(QStringLiteral("shapeTool"));
    }
};

} // namespace

TEST_F(OptionsBarTest, EachToolShowsItsRowAndNoToolHidesTheBar)
{
    OverlayView view(noiseShot(), {}, nullptr);
    view.preselect(QRectF(100, 100, 600, 400));
    EXPECT_TRUE(view.optionsBar()->isHidden());
    const int colours = int(Palette::colors().size());

    // The counts cover direct children of the bar only.
    struct Case {
        Tool tool;
        int height;
        int sizeDots;
        int colorDots;
        int segmented;
        int checkBoxes;
    };
    // The rectangle has two segmented controls, the shape picker and the fill, and the sketch
    // check box. Text has no size dots because its sizes are segments of one control, and its
    // style chips are not counted here.
    const Case cases[] = {
        {Tool::rect, 36, 3, colours, 2, 1}, {Tool::arrow, 36, 3, colours, 1, 1},
        {Tool::pen, 36, 3, colours, 0, 1},  {Tool::number, 36, 3, colours, 1, 1},
        {Tool::mosaic, 36, 3, 0, 0, 0},     {Tool::text, 52, 0, colours, 1, 0},
        {Tool::eraser, 36, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.tool));
        // A click on the tool already active would turn it off, so no tool may appear twice in a
        // row in the table.
        view.toolClicked(int(c.tool));
        ASSERT_EQ(view.state().tool, c.tool);
        // Without a session the view keeps its bars hidden; the row itself is built.
        view.rebuildOptionsBar();
        ASSERT_FALSE(view.optionsBar()->isHidden());
        EXPECT_EQ(view.optionsBar()->height(), c.height);
        EXPECT_EQ(controls<SizeDot>(view).size(), c.sizeDots);
        EXPECT_EQ(controls<ColorDot>(view).size(), c.colorDots);
        EXPECT_EQ(controls<HudSegmentedControl>(view).size(), c.segmented);
        EXPECT_EQ(controls<QCheckBox>(view).size(), c.checkBoxes);
    }

    // The eraser shows its hint alone, 10 points from each end.
    const QList<QLabel *> labels = controls<QLabel>(view);
    // The eraser is the last case of the loop, so its row is still in the bar here. The labels
    // checked below depend on that order.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), L(QStringLiteral("按住拖过要擦的标注，Ctrl+Z 可恢复")));
    EXPECT_EQ(view.optionsBar()->width(), labels.first()->width() + 20);

    // A second click on the active tool chooses none and hides the bar.
    view.toolClicked(int(Tool::eraser));
    EXPECT_EQ(view.state().tool, Tool::none);
    view.rebuildOptionsBar();
    EXPECT_TRUE(view.optionsBar()->isHidden());
}

// Works one control after another and checks Prefs after each, with no closing or saving step in
// between. Then a rectangle is drawn to show that the values reach an annotation, and a second
// view is made to show that they are read back from Prefs.
TEST_F(OptionsBarTest, ChoicesAreStoredAtOnceAndBecomeTheNextCapturesDefaults)
{
    OverlayView view(noiseShot(), {}, nullptr);
    view.preselect(QRectF(100, 100, 600, 400));
    view.toolClicked(int(Tool::rect));

    // The click replaces the dots, so the list is fetched again for each use below. A dot's tag is
    // its index in the palette.
    controls<ColorDot>(view)[3]->click();
    EXPECT_EQ(view.state().colorIndex, 3);
    EXPECT_EQ(Prefs::colorIndex(), 3);
    // The bar was made again with the new colour on.
    ASSERT_EQ(controls<ColorDot>(view).size(), Palette::colors().size());
    for (ColorDot *dot : controls<ColorDot>(view))
        EXPECT_EQ(dot->isOn(), dot->tag() == 3);

    controls<SizeDot>(view)[2]->click();
    EXPECT_EQ(Prefs::sizeIndex(), 2);
    choose(control<HudSegmentedControl>(view, QStringLiteral("fill")), 2);
    EXPECT_EQ(Prefs::fill(), 2);
    control<QCheckBox>(view, QStringLiteral("sketch"))->click();
    EXPECT_TRUE(Prefs::sketch());
    QSlider *opacity = control<QSlider>(view, QStringLiteral("opacitySlider"));
    ASSERT_NE(opacity, nullptr);
    // The slider counts in hundredths: 10 is stored as 10 / 100 = 0.1.
    opacity->setValue(10);
    EXPECT_DOUBLE_EQ(Prefs::opacity(), 0.1);
    opacity->setValue(3); // the slider stops at 10
    // QSlider bounds 3 to its minimum of 10, which is already its value, so the stored opacity
    // stays 0.1 and the annotation below gets it.
    EXPECT_EQ(opacity->value(), 10);

    // Changing the tool swaps the row: arrowHeads exists only while the arrow is active,
    // numberStyles and numberText only for the number tool.
    view.toolClicked(int(Tool::arrow));
    choose(control<HudSegmentedControl>(view, QStringLiteral("arrowHeads")), 4);
    EXPECT_EQ(Prefs::arrowHead(), 4);
    view.toolClicked(int(Tool::number));
    choose(control<HudSegmentedControl>(view, QStringLiteral("numberStyles")), 3);
    EXPECT_EQ(Prefs::numberStyle(), 3);
    control<QCheckBox>(view, QStringLiteral("numberText"))->click();
    EXPECT_TRUE(Prefs::numberText());

    // The next annotation takes them.
    view.toolClicked(int(Tool::rect));
    // The events go straight to the state machine, in view coordinates. Both points lie inside the
    // preselected area, which spans 100 to 700 across and 100 to 500 in the other direction.
    view.machine().mouseDown({200, 200}, 1, false);
    view.machine().mouseDragged({300, 260}, false);
    view.machine().mouseUp();
    ASSERT_EQ(view.state().log.annotations().size(), 1);
    const AnnotationRef &made = view.state().log.annotations().first();
    // Prefs keeps indexes, while the annotation carries the colour and width they stand for: index
    // 3 of the colours and index 2 of the line widths.
    EXPECT_EQ(made->color, Palette::colors()[3]);
    EXPECT_EQ(made->width, Palette::lineWidths()[2]);
    EXPECT_EQ(made->fill, 2);
    EXPECT_TRUE(made->sketch);
    EXPECT_DOUBLE_EQ(made->opacity, 0.1);

    // And the next capture starts with them.
    OverlayView next(noiseShot(), {}, nullptr);
    EXPECT_EQ(next.state().colorIndex, 3);
    EXPECT_EQ(next.state().sizeIndex, 2);
}

// Stored values may be out of range for the controls. A fill of 3 reads as translucent and selects
// segment 1 rather than being cut to the last segment, 2; font 999 selects the last font in the
// list.
TEST_F(OptionsBarTest, ControlsShowStoredValuesOutsideTheirRangeSafely)
{
    Prefs::setFill(3);
    Prefs::setTextFont(999);
    OverlayView view(noiseShot(), {}, nullptr);
    view.preselect(QRectF(100, 100, 600, 400));
    view.toolClicked(int(Tool::ellipse));
    EXPECT_EQ(control<HudSegmentedControl>(view, QStringLiteral("fill"))->selected(), 1);
    EXPECT_EQ(control<HudSegmentedControl>(view, QStringLiteral("shapePicker"))->selected(), 1);

    view.toolClicked(int(Tool::text));
    PopUpButton *fonts = control<PopUpButton>(view, QStringLiteral("fontPopUp"));
    ASSERT_NE(fonts, nullptr);
    // With an empty list both sides of the next check would be -1 and it would pass without
    // proving anything.
    ASSERT_GT(fonts->count(), 0);
    EXPECT_EQ(fonts->currentIndex(), fonts->count() - 1);
}

// Item 0 of the pop-up is "自定义" and the themes follow it, so theme n is item n + 1. The selected
// item is found by comparing style, font, colour and text size with the themes, which is why all
// four are stored before the view is made.
TEST_F(OptionsBarTest, TheThemePopUpTracksTheSettingsAndAThemeSetsThemAll)
{
    // Guards the access to index 3 just below.
    ASSERT_GE(TextTheme::all().size(), 4);
    const TextTheme &third = TextTheme::all()[3];
    Prefs::setTextStyle(qint64(third.style));
    Prefs::setTextFont(third.fontIndex());
    Prefs::setColorIndex(third.color);
    Prefs::setTextSizeIndex(third.size);
    OverlayView view(noiseShot(), {}, nullptr);
    view.preselect(QRectF(100, 100, 600, 400));
    view.toolClicked(int(Tool::text));

    PopUpButton *themes = control<PopUpButton>(view, QStringLiteral("themePopUp"));
    ASSERT_NE(themes, nullptr);
    ASSERT_EQ(themes->count(), TextTheme::all().size() + 1);
    // The theme at index 3 is item 3 + 1 = 4. As a theme matches, item 0 is hidden.
    EXPECT_EQ(themes->currentIndex(), 4);
    EXPECT_TRUE(themes->isItemHidden(0));
    EXPECT_EQ(themes->itemData(4, Qt::ToolTipRole).toString(), third.name);

    // A manual change that no theme has: "自定义" shows and is selected.
    const int other = third.color == 7 ? 6 : 7;
    // The colour is 7, or 6 if the theme itself uses 7, so it is sure to differ from the theme's.
    // The check below also needs no other theme to share the remaining three settings with this
    // colour.
    controls<ColorDot>(view)[other]->click();
    // The click made the bar again, so the earlier pointer must not be used any more.
    themes = control<PopUpButton>(view, QStringLiteral("themePopUp"));
    EXPECT_EQ(themes->currentIndex(), 0);
    EXPECT_FALSE(themes->isItemHidden(0));

    // Choosing "自定义" changes nothing; choosing a theme sets style, font, colour and size.
    Q_EMIT themes->activated(0);
    EXPECT_EQ(view.state().colorIndex, other);
    const TextTheme &first = TextTheme::all()[0];
    // Emitting the signal runs the handler without opening the list. Item 1 is the theme at index
    // 0.
    Q_EMIT themes->activated(1);
    EXPECT_EQ(view.state().textStyle, first.style);
    EXPECT_EQ(view.state().textFont, first.fontIndex());
    EXPECT_EQ(view.state().colorIndex, first.color);
    EXPECT_EQ(view.state().textSizeIndex, first.size);
    EXPECT_EQ(Prefs::textStyle(), qint64(first.style));
    EXPECT_EQ(Prefs::textFont(), first.fontIndex());
    EXPECT_EQ(Prefs::colorIndex(), first.color);
    EXPECT_EQ(Prefs::textSizeIndex(), first.size);
    EXPECT_EQ(control<PopUpButton>(view, QStringLiteral("themePopUp"))->currentIndex(), 1);
}

// One toolbar button stands for the rectangle, the ellipse and the diamond. Picking a shape
// changes the button's tag, so looking up the diamond finds the same button and looking up the
// rectangle finds none.
TEST_F(OptionsBarTest, TheShapePickerRetargetsTheShapeButtonAndIsRemembered)
{
    OverlayView view(noiseShot(), {}, nullptr);
    view.preselect(QRectF(100, 100, 600, 400));
    IconButton *shapeButton = view.toolButton(Tool::rect);
    ASSERT_NE(shapeButton, nullptr);
    view.toolClicked(int(Tool::rect));
    choose(control<HudSegmentedControl>(view, QStringLiteral("shapePicker")), 2);

    EXPECT_EQ(view.state().tool, Tool::diamond);
    EXPECT_EQ(view.state().shapeTool, Tool::diamond);
    // The plain number is compared because it is what the settings keep: if it changed, a value
    // stored earlier would select another shape.
    EXPECT_EQ(PrefStore::shared().value(QStringLiteral("shapeTool")).toInt(), 8);
    EXPECT_EQ(view.toolButton(Tool::diamond), shapeButton);
    EXPECT_EQ(view.toolButton(Tool::rect), nullptr);
    EXPECT_EQ(shapeButton->tag(), int(Tool::diamond));
    EXPECT_TRUE(shapeButton->isOn());

    // The button now chooses the diamond; the next capture starts with it.
    shapeButton->click();
    // The diamond was already active after the picker, so the first click turns it off and the
    // second turns it on again.
    EXPECT_EQ(view.state().tool, Tool::none);
    shapeButton->click();
    EXPECT_EQ(view.state().tool, Tool::diamond);
    OverlayView next(noiseShot(), {}, nullptr);
    EXPECT_EQ(next.state().shapeTool, Tool::diamond);
    EXPECT_EQ(next.toolButton(Tool::diamond)->tag(), int(Tool::diamond));
}

// Draws a finished rectangle first and then opens a text, so that each change of the bar has one
// annotation it should reach and one it should leave alone.
TEST_F(OptionsBarTest, OnlyTheTextBeingTypedChangesWithTheBar)
{
    OverlayView view(noiseShot(), {}, nullptr);
    view.preselect(QRectF(100, 100, 600, 400));
    view.toolClicked(int(Tool::rect));
    view.machine().mouseDown({200, 200}, 1, false);
    view.machine().mouseDragged({300, 260}, false);
    view.machine().mouseUp();
    const AnnotationRef rect = view.state().log.annotations().first();

    view.toolClicked(int(Tool::text));
    // A press and release without a drag starts a text at that point, which lies clear of the
    // rectangle drawn from (200, 200) to (300, 260).
    view.machine().mouseDown({400, 300}, 1, false);
    view.machine().mouseUp();
    const AnnotationRef text = view.state().editAnno;
    ASSERT_TRUE(text);

    controls<ColorDot>(view)[5]->click();
    EXPECT_EQ(text->color, Palette::colors()[5]);
    // The rectangle was drawn with colour index 0 from SetUp and must keep it.
    EXPECT_NE(rect->color, Palette::colors()[5]);

    // The chips are nested below the bar's direct children, so controls() would not find them. The
    // click comes after the loop, so that a bar made again by it cannot invalidate the pointers
    // being walked.
    StyleChip *highlight = nullptr;
    for (StyleChip *chip : view.optionsBar()->findChildren<StyleChip *>())
        if (chip->style() == TextStyle::highlight)
            highlight = chip;
    ASSERT_NE(highlight, nullptr);
    highlight->click();
    EXPECT_EQ(text->style, TextStyle::highlight);
    EXPECT_EQ(Prefs::textStyle(), qint64(TextStyle::highlight));

    choose(control<HudSegmentedControl>(view, QStringLiteral("textSizes")), 3);
    EXPECT_EQ(text->fontSize, Palette::textSizes()[3]);
    EXPECT_EQ(Prefs::textSizeIndex(), 3);

    PopUpButton *fonts = control<PopUpButton>(view, QStringLiteral("fontPopUp"));
    // Item 1 exists only when at least two fonts are available.
    if (fonts->count() > 1) {
        Q_EMIT fonts->activated(1);
        EXPECT_EQ(text->fontIndex, 1);
        EXPECT_EQ(Prefs::textFont(), 1);
    }
    // Typing goes on after the clicks.
    EXPECT_EQ(view.state().editAnno, text);
}

TEST_F(OptionsBarTest, TheOpenFontListShowsEveryNameWhole)
{
    // The longest names are the English ones ("Noto Sans CJK SC Regular"); the list is
    // built once per process, in the language of its first use.
    AppLanguages::setCurrentForTesting(AppLanguage::en);
    OverlayView view(noiseShot(), {}, nullptr);
    view.preselect(QRectF(100, 100, 600, 400));
    view.toolClicked(int(Tool::text));
    PopUpButton *fonts = control<PopUpButton>(view, QStringLiteral("fontPopUp"));
    ASSERT_NE(fonts, nullptr);
    // The list gets its real size only when it is shown, so it is opened before anything is
    // measured.
    fonts->showPopup();
    const QWidget *list = fonts->view()->viewport();
    ASSERT_TRUE(list->isVisible());
    for (int i = 0; i < fonts->count(); ++i) {
        // What the style needs for this title as a menu item in its own font, check column
        // and margins included.
        QStyleOptionMenuItem item;
        // initFrom fills the option from the pop-up, font metrics included, so it must run before
        // the item's own font is put in.
        item.initFrom(fonts);
        item.text = fonts->itemText(i);
        item.font = fonts->itemData(i, Qt::FontRole).value<QFont>();
        item.fontMetrics = QFontMetrics(item.font);
        item.menuItemType = QStyleOptionMenuItem::Normal;
        item.checkType = QStyleOptionMenuItem::NonExclusive;
        item.menuHasCheckableItems = true;
        const QSize text(item.fontMetrics.horizontalAdvance(item.text), item.fontMetrics.height());
        const int needed =
            fonts->style()->sizeFromContents(QStyle::CT_MenuItem, &item, text, fonts).width();
        EXPECT_GE(list->width(), needed) << item.text.toStdString();
        // The viewport may be wide enough while the item's rectangle is not, so both are checked.
        EXPECT_GE(fonts->view()->visualRect(fonts->model()->index(i, 0)).width(), needed);
    }
    fonts->hidePopup();
    // Takes the forced language off again for the tests that follow.
    AppLanguages::setCurrentForTesting(std::nullopt);
}

TEST_F(OptionsBarTest, EveryTextOfEveryRowFitsItsControlInEachLanguage)
{
    const QList<Tool> tools{Tool::rect,   Tool::ellipse, Tool::arrow,  Tool::pen,
                            Tool::number, Tool::mosaic,  Tool::eraser, Tool::text};
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        SCOPED_TRACE(AppLanguages::rawValue(language).toStdString());
        AppLanguages::setCurrentForTesting(language);
        OverlayView view(noiseShot(), {}, nullptr);
        view.preselect(QRectF(100, 100, 600, 400));
        for (const Tool tool : tools) {
            SCOPED_TRACE(int(tool));
            // Clicking the active tool would turn it off and leave no row to measure.
            if (view.state().tool != tool)
                view.toolClicked(int(tool));
            view.rebuildOptionsBar();
            // The search goes to any depth, so labels and chips nested in other widgets are
            // measured as well.
            for (QWidget *w : view.optionsBar()->findChildren<QWidget *>()) {
                if (const auto *label = qobject_cast<QLabel *>(w)) {
                    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                              label->width())
                        << label->text().toStdString();
                } else if (const auto *chip = qobject_cast<StyleChip *>(w)) {
                    const QString name = chip->toolTip();
                    // The chip's name is taken from its tool tip and measured in the plain font,
                    // with 4 points to spare.
                    EXPECT_LE(QFontMetricsF(StyleChip::plainFont(true)).horizontalAdvance(name) + 4,
                              chip->width())
                        << name.toStdString();
                } else if (const auto *pop = qobject_cast<PopUpButton *>(w)) {
                    if (!pop->currentText().isEmpty()) {
                        // The text, with room for the margins and the arrow.
                        EXPECT_LE(QFontMetrics(pop->font()).horizontalAdvance(pop->currentText()) +
                                      30,
                                  pop->width())
                            << pop->currentText().toStdString();
                    }
                } else if (const auto *box = qobject_cast<QCheckBox *>(w)) {
                    // The size hint of a check box includes its indicator, not just the text.
                    EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
                }
            }
        }
        AppLanguages::setCurrentForTesting(std::nullopt);
    }
}

// Tries each colour of the name table with a four-digit position. The box runs from x 40 to 160,
// and with 4 points kept free at each side a line has 112 points, from 44 to 156.
TEST(MagnifierReadoutTest, EveryLineFitsTheBoxWithEveryColourNameInEachLanguage)
{
    const QRectF box(40, 60, 120, 160);
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        SCOPED_TRACE(AppLanguages::rawValue(language).toStdString());
        AppLanguages::setCurrentForTesting(language);
        for (const ColorNames::Entry &entry : ColorNames::table()) {
            const QColor c(entry.red, entry.green, entry.blue);
            const QList<ReadoutLine> lines = magnifierReadout(box, QPoint(2559, 1599), c);
            ASSERT_EQ(lines.size(), 3);
            // The middle line is the one that carries the colour's name in the current language.
            EXPECT_TRUE(
                lines[1].text.contains(ColorNames::name(entry.red, entry.green, entry.blue)));
            for (const ReadoutLine &line : lines) {
                const qreal width = QFontMetricsF(line.font).horizontalAdvance(line.text);
                EXPECT_LE(line.frame.x() + width, box.right() - 4) << line.text.toStdString();
                EXPECT_GE(line.frame.x(), box.x() + 4);
                EXPECT_GE(line.font.pixelSize(), 8) << line.text.toStdString();
                // Below the magnified pixels, inside the box.
                EXPECT_GE(line.frame.y(), box.y());
                // The lines share the 40 points from y 60 to 100, with half a point of tolerance.
                EXPECT_LE(line.frame.y() + line.frame.height(), box.y() + 40 + 0.5);
            }
        }
        AppLanguages::setCurrentForTesting(std::nullopt);
    }
}

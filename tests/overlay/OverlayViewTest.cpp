/*
 * Builds real overlay views over a generated screenshot and checks their buttons, text editing,
 * mosaic and colours. Tests act as the user would, through toolClicked and the view's phase
 * machine, then read the state and the buttons. Which buttons are enabled depends on the
 * process-wide OverlayHooks and HandOffs, so a test fills those in before it creates its view. The
 * fixture puts both back afterwards.
 */
#include "overlay/OverlayView.h"
#include "app/AppFeatures.h"
#include "core/PerfMonitor.h"
#include "hud/HUDPanel.h"
#include "hud/IconButton.h"
#include "hud/SymbolIcons.h"
#include "output/HandOffs.h"
#include "overlay/OverlayHooks.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// A screenshot of the primary screen at the given scale, filled with noise.
ScreenShot shotAt(qreal scale)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size(int(screen->geometry().width() * scale),
                     int(screen->geometry().height() * scale));
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run, so comparisons of neighbouring pixels
    // cannot change from run to run.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
    // The noise fills just the lower 24 bits of a pixel; the top byte stays 0xff, as this image
    // format expects.
    return ScreenShot(screen, 1, image);
}

// Types a fixed text, as the text-editing feature would.
class ScriptedEditor : public AnnotationTextEditor {
public:
    explicit ScriptedEditor(QString text) : text_(std::move(text)) {}
    // Counts starts over all editors, since a test hands each editor over to the view and keeps no
    // pointer to it. The count is not reset, so tests compare it with an earlier reading.
    void begin(const AnnotationRef &) override { ++begun; }
    void sync() override {}
    void refocus() override {}
    // Returns the scripted text whatever the annotation holds; the view receives it when the text
    // is committed.
    QString finish() override { return text_; }
    static inline int begun = 0;

private:
    QString text_;
};

class OverlayViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy must come before the installation, or TearDown would restore the installed
        // hand-offs instead of the earlier ones.
        handoffs_ = HandOffs::shared();
        installWindowHandOffs();
    }
    void TearDown() override
    {
        // A hook may hold references to a test's local variables, as the text editor's does, so it
        // must not outlive the test.
        OverlayHooks::shared() = {};
        HandOffs::shared() = handoffs_;
    }
    HandOffs handoffs_;
};

} // namespace

TEST_F(OverlayViewTest, TheToolbarIsOneRowOfNineteenControlsUnavailableOnesDimmed)
{
    OverlayView view(shotAt(1), {}, nullptr);
    // 17 buttons of 32 points, 2 separators of 9, 18 gaps of 2 and 6 points at each end.
    EXPECT_EQ(view.toolbar()->size(), QSize(610, 40));
    EXPECT_EQ(view.topBar()->height(), 30);
    EXPECT_TRUE(view.toolbar()->isHidden());

    for (Tool tool :
         {Tool::rect, Tool::arrow, Tool::pen, Tool::mosaic, Tool::number, Tool::eraser}) {
        ASSERT_NE(view.toolButton(tool), nullptr) << int(tool);
        EXPECT_TRUE(view.toolButton(tool)->isEnabled()) << int(tool);
        // The tag is the tool's number, the same value that toolClicked takes.
        EXPECT_EQ(view.toolButton(tool)->tag(), int(tool));
    }
    // Features this build cannot serve yet keep their place, disabled.
    EXPECT_FALSE(view.toolButton(Tool::text)->isEnabled());
    EXPECT_FALSE(view.aiButton()->isEnabled());
    // 0.4 is the dimmed look of a disabled button; an enabled one has 1.0.
    EXPECT_EQ(view.aiButton()->alphaValue(), 0.4);
    EXPECT_FALSE(view.ocrButton()->isEnabled());
    EXPECT_FALSE(view.translateButton()->isEnabled());
    // Pinning and framing are there.
    EXPECT_TRUE(view.pinButton()->isEnabled());
    EXPECT_TRUE(view.moreButton()->isEnabled());
    // Nothing to undo or redo yet.
    EXPECT_FALSE(view.undoButton()->isEnabled());
    EXPECT_EQ(view.undoButton()->alphaValue(), 0.4);
    EXPECT_FALSE(view.redoButton()->isEnabled());
}

TEST_F(OverlayViewTest, UndoAndRedoButtonsFollowTheHistory)
{
    OverlayView view(shotAt(1), {}, nullptr);
    // Drawing needs a selection, and the drag below stays inside this one.
    view.preselect(QRectF(10, 10, 300, 200));
    view.toolClicked(int(Tool::rect));
    EXPECT_EQ(view.state().tool, Tool::rect);
    EXPECT_TRUE(view.toolButton(Tool::rect)->isOn());
    view.machine().mouseDown({20, 20}, 1, false);
    // 60 × 40 points, well over the length under which a shape is discarded on release.
    view.machine().mouseDragged({80, 60}, false);
    view.machine().mouseUp();
    EXPECT_TRUE(view.undoButton()->isEnabled());
    EXPECT_EQ(view.undoButton()->alphaValue(), 1.0);
    view.undo();
    // The history held a single step, so undoing it empties one side and fills the other.
    EXPECT_FALSE(view.undoButton()->isEnabled());
    EXPECT_TRUE(view.redoButton()->isEnabled());
    // A second click on the active tool chooses none.
    view.toolClicked(int(Tool::rect));
    EXPECT_EQ(view.state().tool, Tool::none);
    EXPECT_FALSE(view.toolButton(Tool::rect)->isOn());
}

TEST_F(OverlayViewTest, InstalledFeaturesEnableTheirButtonsAndTextIsTypedThroughTheEditorHook)
{
    QString typed;
    // The lambda reads the variable when it is called, so each press gets an editor with the text
    // set just before it.
    OverlayHooks::shared().textEditor = [&typed](OverlayView &) {
        return std::make_unique<ScriptedEditor>(typed);
    };
    // An empty function is enough: that the hand-off is set is what enables the button.
    HandOffs::shared().recognize = [](const QImage &) {};
    OverlayView view(shotAt(1), {}, nullptr);
    EXPECT_TRUE(view.toolButton(Tool::text)->isEnabled());
    EXPECT_TRUE(view.ocrButton()->isEnabled());

    view.preselect(QRectF(10, 10, 400, 300));
    view.toolClicked(int(Tool::text));
    // Blank text first, then real text: both go through the same steps and differ in whether the
    // annotation remains.
    for (const QString &text : {QStringLiteral("  \n"), QStringLiteral("Hello")}) {
        SCOPED_TRACE(text.toStdString());
        typed = text;
        const int begun = ScriptedEditor::begun;
        view.machine().mouseDown({100, 100}, 1, false);
        view.machine().mouseUp();
        ASSERT_EQ(ScriptedEditor::begun, begun + 1);
        ASSERT_TRUE(view.state().editAnno);
        // The text being typed is also the live annotation; committing clears both.
        EXPECT_EQ(view.state().liveAnno, view.state().editAnno);
        // The performance context names typing for as long as the editor is open and falls back to
        // the plain capture name after the commit.
        EXPECT_EQ(PerfMonitor::context(), QStringLiteral("截图-打字"));
        view.commitText();
        EXPECT_FALSE(view.state().editAnno);
        EXPECT_FALSE(view.state().liveAnno);
        EXPECT_EQ(PerfMonitor::context(), QStringLiteral("截图"));
    }
    // The blank text went; the typed one stayed.
    ASSERT_EQ(view.state().log.annotations().size(), 1);
    EXPECT_EQ(view.state().log.annotations().first()->text, QStringLiteral("Hello"));
}

TEST_F(OverlayViewTest, MosaicCellsAreTenPointsAtLeastEightPixelsFromTheBottomLeft)
{
    struct Case {
        qreal scale;
        int cell;
    };
    // At scale 0.5 ten points would be 5 pixels, so the lower limit of 8 applies.
    for (const Case c : {Case{1, 10}, Case{2, 20}, Case{0.5, 8}}) {
        SCOPED_TRACE(c.scale);
        OverlayView view(shotAt(c.scale), {}, nullptr);
        const QImage *mosaic = view.mosaicImage();
        ASSERT_NE(mosaic, nullptr);
        EXPECT_EQ(mosaic, view.mosaicImage()); // made once
        // Image rows run downwards, so the cells are counted up from the last row.
        const int bottom = mosaic->height() - 1;
        // Opposite corners of the first cell have one colour. The next two lines step one pixel
        // over its right and its upper border, where noise gives the neighbouring cell another
        // colour.
        EXPECT_EQ(mosaic->pixel(0, bottom), mosaic->pixel(c.cell - 1, bottom - c.cell + 1));
        EXPECT_NE(mosaic->pixel(c.cell - 1, bottom), mosaic->pixel(c.cell, bottom));
        EXPECT_NE(mosaic->pixel(0, bottom - c.cell + 1), mosaic->pixel(0, bottom - c.cell));
    }
}

TEST_F(OverlayViewTest, DimmingKeepsFiftyEightPercentAndColoursAreReadUnderThePointer)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(200, 100, 50));
    image.setPixel(0, 0, qRgb(255, 255, 255));
    const QImage dim = OverlayView::dimmed(image);
    // 200, 100 and 50 times 0.58 are 116, 58 and 29; white gives 147.9, which is rounded to 148.
    EXPECT_EQ(dim.pixelColor(2, 2), QColor(116, 58, 29));
    EXPECT_EQ(dim.pixelColor(0, 0), QColor(148, 148, 148));

    const ScreenShot shot = shotAt(1);
    OverlayView view(shot, {}, nullptr);
    // At scale 1 a point 2.5 below the view's top falls into row 2, and x = 3.5 into column 3.
    const int height = shot.image.height();
    // A view point near the top left is a pixel near the top of the screenshot.
    EXPECT_EQ(view.colorAt({3.5, height - 2.5}), QColor(shot.image.pixel(3, 2)));

    EXPECT_EQ(OverlayView::shapeSymbol(Tool::ellipse), "circle"_sym);
    EXPECT_EQ(OverlayView::shapeSymbol(Tool::diamond), "diamond"_sym);
    // A line is not among the shapes with a symbol of their own here and gets the square.
    EXPECT_EQ(OverlayView::shapeSymbol(Tool::line), "square"_sym);
}

#pragma once

#include "capture/ScreenShot.h"
#include "overlay/CaptureTypes.h"
#include "overlay/FinalRender.h"
#include "overlay/OverlayState.h"
#include "overlay/PhaseMachine.h"
#include "overlay/SessionServices.h"

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QSlider;

namespace vistrel {

class AnnotationTextEditor;
class CaptureSession;
class ClosureView;
class HUDPanel;
class IconButton;
class SymbolName;

namespace gfx {
class Context;
}

// One display's overlay during a capture: the frozen, dimmed screenshot with the undimmed
// selection, the annotations, the magnifier and hint, and the bars. Its editing state lives
// in an OverlayState and its interaction in a PhaseMachine; this widget turns Qt's events
// into the machine's (converting to points with the origin at the bottom left) and shows
// what the state says.
class OverlayView : public QWidget, private OverlayHost {
    Q_OBJECT
public:
    // `backdrop` is a bitmap kept between captures for the dimmed screenshot (a fresh one
    // is made when it is missing or of another size).
    OverlayView(const ScreenShot &shot, QList<QRectF> windowRects, CaptureSession *session,
                QImage *backdrop = nullptr, QWidget *parent = nullptr);
    // A view whose dimmed screenshot was made already (dimmed(shot.image), off the main
    // thread); a null one shows the screenshot as it is.
    OverlayView(const ScreenShot &shot, QImage dimmedShot, QList<QRectF> windowRects,
                CaptureSession *session, QWidget *parent = nullptr);
    ~OverlayView() override;

    const ScreenShot &shot() const { return shot_; }
    // An image opened for annotation and where this view shows it: what is finished here is
    // then made at the image's own pixels. Set once, before the view is used.
    void setOpenedImage(PlacedImage opened) { opened_ = std::move(opened); }
    const std::optional<PlacedImage> &openedImage() const { return opened_; }
    OverlayState &state() { return state_; }
    const OverlayState &state() const { return state_; }
    PhaseMachine &machine() { return machine_; }
    // The owning session while it runs; null once it has ended.
    CaptureSession *session() const;
    // The hooks, hand-offs and preferences snapshot of the owning session (of its own when
    // the view has no session: what the app installed).
    SessionServices &services() const { return *services_; }
    void detachSession();

    // A window under the pointer that reaches past this view's screen: taken whole, from the
    // captures of every screen it crosses, when what this view selects for it is `local`.
    struct WindowAcross {
        QRectF local;  // the part on this screen, as the view selects it
        QRectF window; // the whole window as far as the screens show it, Qt's global points
        QList<ScreenShot> shots;
    };

    // Entry points of the session.
    void preselect(const QRectF &rect);
    // Takes the window under the pointer and finishes at once.
    void captureHoveredWindow(std::optional<WindowAcross> across = std::nullopt);
    void enterBoard(Board board);
    bool isIdle() const { return state_.isIdle(); }
    void setPassive(bool passive);

    // The screenshot with a black veil of 0.42 over it, made once per capture; written into
    // `into` when that is a bitmap of the same size used by nobody else.
    static QImage dimmed(const QImage &image, QImage *into = nullptr);
    // The symbol standing for a shape tool: "circle", "diamond", else "square".
    static SymbolName shapeSymbol(Tool tool);

    // Bars.
    void layoutControls() override;
    void updateUndoButtons() override;
    void syncToolButtons() override;
    HUDPanel *toolbar() const { return toolbar_; }
    HUDPanel *optionsBar() const { return optionsBar_; }
    HUDPanel *topBar() const { return topBar_; }
    IconButton *toolButton(Tool tool) const { return toolButtons_.value(tool); }
    IconButton *undoButton() const { return undoButton_; }
    IconButton *redoButton() const { return redoButton_; }
    IconButton *aiButton() const { return aiButton_; }
    IconButton *pinButton() const { return pinButton_; }
    IconButton *translateButton() const { return translateButton_; }
    IconButton *ocrButton() const { return ocrButton_; }
    IconButton *moreButton() const { return moreButton_; }
    QLabel *sizeLabel() const { return sizeLabel_; }
    // The pixellated copy of the screenshot that mosaic strokes reveal; made on first use.
    const QImage *mosaicImage();

    // Drawing.
    void refresh() override;
    void updateAux() override;
    void updateHover() { machine_.updateHover(); }
    // The screenshot's colour at a view point (8-bit sRGB), or nothing.
    std::optional<QColor> colorAt(QPointF p) const;
    ClosureView *annotationView() const { return annoView_; }
    ClosureView *liveView() const { return liveView_; }
    ClosureView *magnifierView() const { return magView_; }
    ClosureView *hintView() const { return hintView_; }
    ClosureView *sizeTagView() const { return sizeTagView_; }
    // How many points this view has painted itself so far (for tests and diagnostics).
    qint64 paintedPixels() const { return paintedPixels_; }

    // Finishing.
    struct Finished {
        QImage image;
        qreal scale; // pixels per point
        // The size the selection was made at, when it had to be made smaller than the
        // opened image's own pixels.
        std::optional<QSize> reducedTo;
    };
    // The selection with its annotations in device pixels (an opened image's own pixels);
    // with effects, rounded corners and the drop shadow as set in the top bar. Here, on the
    // calling thread.
    std::optional<QImage> render(bool effects);
    // The size in pixels of what a rectangle of this view finishes as ("1920 × 1080").
    QString pixelSizeOf(const QRectF &rect) const;
    using QWidget::render; // painting the view itself somewhere (tests, benchmarks)
    // Commits typing and makes the final image, the costly steps off the main thread while
    // the session is busy; then remembers the region, ends the session and hands the image
    // to `then`. Nothing more happens (and the session stays) when no image can be made, and
    // the image is dropped when the session ends before it is ready. A finish while another
    // is under way is ignored.
    void finish(bool effects, std::function<void(const Finished &)> then);
    void doneAction() override;
    void saveAction() override;
    void saveAndOpen() override;
    void pinAction();
    void ocrAction();
    void translateAction();
    void shellAction();
    void longAction();
    void recordAction();
    void cancelAction();
    void undo() { machine_.undo(); }
    void redo() { machine_.redo(); }

    // Tools and the options bar.
    void toolClicked(int tag);
    // The shape button stands for this shape (rect, ellipse or diamond) from now on, and it
    // becomes the tool.
    void setShapeTool(Tool shape);
    void rebuildOptionsBar();
    void cornerChanged();
    void shadowChanged();

    // Text editing (the editor itself is installed through OverlayHooks).
    void startEditing(const AnnotationRef &a) override;
    void commitText() override;
    void syncEditor() override;
    void refocusEditor() override;
    void updateLive() override;

    // The multi-window pick.
    void refreshMulti() override;
    void multiDone() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The overlay shows no focus: gaining or losing it repaints nothing.
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}

private:
    // OverlayHost
    void hideAux() override;
    void updateCursor() override;
    void setClosedHandCursor() override;
    bool hasSession() const override;
    bool sessionIdle() const override;
    std::optional<CaptureIntent> intent() const override;
    void takeFocus() override;
    void makeKey() override;
    QPointF pointerPosition() const override;
    void endSession() override;
    void intentAction(CaptureIntent intent) override;
    bool copyColor() override;
    bool isTyping() const override;
    bool canEditText() const override;

    void buildToolbar();
    void buildTopBar();
    void updateActionAvailability();
    void moreAction();
    // Region hand-off to the scrolling capture or the recorder.
    void handOffRegion(bool toRecorder);

    FinalRenderInput finalInput(bool effects);
    // The window across screens this finish takes whole, if any.
    std::optional<WindowAcross> acrossNow() const;

    QPointF toView(QPointF qtPoint) const;
    QRectF toQt(const QRectF &viewRect) const;
    void repaintHole(const std::optional<HoleLook> &from, const std::optional<HoleLook> &to);

    void drawAnnotations(gfx::Context &ctx);
    void drawSizeTag(gfx::Context &ctx);
    void drawLive(gfx::Context &ctx);
    void drawMagnifier(gfx::Context &ctx);
    void drawHint(gfx::Context &ctx);

    ScreenShot shot_;
    std::optional<PlacedImage> opened_;
    std::optional<WindowAcross> across_;
    QPointer<CaptureSession> session_;
    std::shared_ptr<SessionServices> services_;
    OverlayState state_;
    PhaseMachine machine_;
    QImage dimmed_;
    std::optional<QImage> mosaic_;
    std::optional<HoleLook> shownHole_; // what the view paints now
    qint64 paintedPixels_ = 0;

    ClosureView *annoView_ = nullptr;
    ClosureView *sizeTagView_ = nullptr;
    ClosureView *liveView_ = nullptr;
    ClosureView *magView_ = nullptr;
    ClosureView *hintView_ = nullptr;
    HUDPanel *toolbar_ = nullptr;
    HUDPanel *optionsBar_ = nullptr;
    HUDPanel *topBar_ = nullptr;

    QMap<Tool, IconButton *> toolButtons_;
    QPointer<IconButton> shapeButton_;
    IconButton *pinButton_ = nullptr;
    IconButton *translateButton_ = nullptr;
    IconButton *ocrButton_ = nullptr;
    IconButton *aiButton_ = nullptr;
    IconButton *moreButton_ = nullptr;
    IconButton *undoButton_ = nullptr;
    IconButton *redoButton_ = nullptr;
    QLabel *sizeLabel_ = nullptr;
    QSlider *cornerSlider_ = nullptr;
    QLabel *cornerValue_ = nullptr;
    QCheckBox *shadowCheck_ = nullptr;

    std::unique_ptr<AnnotationTextEditor> editor_;
    QString editStartText_; // the words of the text being edited when its editing began
};

} // namespace vistrel

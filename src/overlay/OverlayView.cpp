/*
 * Runs the overlay widget of one display: it builds the stacked layers and bars, turns Qt events
 * into calls on a phase machine, and keeps the bars in step with the result. Events are flipped
 * into bottom-left points before machine_ sees them; the machine works on state_ and calls back
 * into the host methods here. Bars are shown and placed from state_ in layoutControls(), while
 * services_ decides which features are available. Text editing runs from startEditing() to
 * commitText(). The session can be absent, so its users check for null.
 */
#include "overlay/OverlayView.h"

#include "core/Background.h"
#include "core/HotKeys.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "gfx/Geometry.h"
#include "gfx/Pixels.h"
#include "hud/HUDPanel.h"
#include "hud/HudControls.h"
#include "hud/HudStyle.h"
#include "hud/IconButton.h"
#include "hud/RowLayout.h"
#include "hud/SymbolIcons.h"
#include "hud/ToolIcons.h"
#include "longshot/LongShotController.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "overlay/AIBar.h"
#include "overlay/BarLayout.h"
#include "overlay/CaptureSession.h"
#include "overlay/ClosureView.h"
#include "overlay/KeyboardBack.h"
#include "overlay/MoreMenu.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayHooks.h"
#include "record/ScreenRecorder.h"

#include <QCheckBox>
#include <QColorSpace>
#include <QCursor>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>

#include <array>
#include <cmath>

namespace vistrel {

using namespace overlay;

namespace {

// Unavailable actions stay in their place, dimmed.
constexpr qreal kDisabledAlpha = 0.4;

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

void setAvailable(IconButton *button, bool available)
{
    button->setEnabled(available);
    button->setAlphaValue(available ? 1.0 : kDisabledAlpha);
}

// Letters come out in lower case whatever Shift does, since Shift travels separately: Ctrl+Shift+Z
// gives 'z' with command and shift both set. A key outside these cases leaves key and character at
// their defaults and fills in only the modifiers.
KeyPress keyPressFrom(const QKeyEvent *event)
{
    KeyPress key;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key.key = KeyPress::Key::enter;
        break;
    case Qt::Key_Escape:
        key.key = KeyPress::Key::escape;
        break;
    case Qt::Key_Left:
        key.key = KeyPress::Key::left;
        break;
    case Qt::Key_Right:
        key.key = KeyPress::Key::right;
        break;
    case Qt::Key_Down:
        key.key = KeyPress::Key::down;
        break;
    case Qt::Key_Up:
        key.key = KeyPress::Key::up;
        break;
    default:
        if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
            key.character = QChar(u'a' + (event->key() - Qt::Key_A));
        break;
    }
    key.command = event->modifiers() & Qt::ControlModifier;
    key.shift = event->modifiers() & Qt::ShiftModifier;
    return key;
}

} // namespace

// Makes the dimmed picture first and passes it on; the other constructor takes one that is already
// made.
OverlayView::OverlayView(const ScreenShot &shot, QList<QRectF> windowRects, CaptureSession *session,
                         QImage *backdrop, QWidget *parent)
    : OverlayView(shot, dimmed(shot.image, backdrop), std::move(windowRects), session, parent)
{
}

// Without a session the view makes its own services from the installed ones. services_ has to be
// initialised before state_, which takes its starting settings from services_->prefs.
OverlayView::OverlayView(const ScreenShot &shot, QImage dimmedShot, QList<QRectF> windowRects,
                         CaptureSession *session, QWidget *parent)
    : QWidget(parent), shot_(shot), session_(session),
      services_(session ? session->sharedServices()
                        : std::make_shared<SessionServices>(SessionServices::installed())),
      state_(OverlayState::initial(QSizeF(shot.frame.size()), shot.scale(), std::move(windowRects),
                                   services_->prefs)),
      machine_(state_, *this)
{
    // A promise to paint every pixel of the widget: Qt then does not clear the background first,
    // and anything left unpainted would show stale content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt reports moves only while a button is held, and hovering could not
    // highlight windows.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(shot.frame.size());

    // With no dimmed picture the bright screenshot stands in, so there is still something to paint
    // behind the layers.
    dimmed_ = dimmedShot.isNull() ? shot_.image : std::move(dimmedShot);

    // Children stack in the order they are made: annotations at the back, the bars in front.
    annoView_ = new ClosureView(QStringLiteral("标注"), this);
    annoView_->setDrawer([this](gfx::Context &ctx) { drawAnnotations(ctx); });
    sizeTagView_ = new ClosureView(QStringLiteral("尺寸"), this);
    sizeTagView_->setDrawer([this](gfx::Context &ctx) { drawSizeTag(ctx); });
    liveView_ = new ClosureView(QStringLiteral("正在画"), this);
    liveView_->setDrawer([this](gfx::Context &ctx) { drawLive(ctx); });
    magView_ = new ClosureView(QStringLiteral("放大镜"), this);
    magView_->setDrawer([this](gfx::Context &ctx) { drawMagnifier(ctx); });
    hintView_ = new ClosureView(QStringLiteral("提示"), this);
    hintView_->setDrawer([this](gfx::Context &ctx) { drawHint(ctx); });
    for (ClosureView *view : {annoView_, sizeTagView_, liveView_, magView_, hintView_})
        view->hide();

    toolbar_ = new HUDPanel(this);
    optionsBar_ = new HUDPanel(this);
    topBar_ = new HUDPanel(this);
    buildToolbar();
    buildTopBar();
    toolbar_->hide();
    optionsBar_->hide();
    topBar_->hide();

    updateUndoButtons();
    updateAux();
    refresh();
}

// The editor is dropped without finish(), so its text is not written back to the annotation here.
// The handover to the pool concerns only views with an opened image; others release their pictures
// in the usual way.
OverlayView::~OverlayView()
{
    // An editor still open when the capture ends takes nothing with it.
    editor_.reset();
    // An opened image can be hundreds of megabytes: its memory goes back off the main thread,
    // and so does that of its canvas, made for this view alone.
    if (opened_) {
        releaseOnPool(std::move(opened_->image));
        // The exchange leaves a null image in the member, so the member's own destruction
        // afterwards has no pixels to free on this thread.
        releaseOnPool(std::exchange(shot_.image, QImage()));
        releaseOnPool(std::exchange(dimmed_, QImage()));
    }
}

// Null when the view was made without a session or after detachSession(), so callers test the
// result before using it.
CaptureSession *OverlayView::session() const
{
    return session_.data();
}

void OverlayView::detachSession()
{
    session_ = nullptr;
}

// Paints the image darkened, into the kept bitmap if that has the same size and format and nobody
// else shares its pixels. The last condition matters because painting on a shared QImage first
// copies it, which would cost the fresh memory the reuse is meant to spare. Returns a null image
// if the source is null or the allocation fails.
QImage OverlayView::dimmed(const QImage &image, QImage *into)
{
    if (image.isNull())
        return {};
    // A kept bitmap spares the first touch of 16 MB of fresh memory on every capture.
    const bool reuse = into && into->size() == image.size() &&
                       into->format() == QImage::Format_RGB32 && into->isDetached();
    QImage fresh;
    if (!reuse)
        fresh = QImage(image.size(), QImage::Format_RGB32);
    QImage &out = reuse ? *into : fresh;
    if (out.isNull())
        return {};
    {
        QPainter p(&out);
        // Source mode overwrites the target, so nothing of the previous capture shines through in
        // a reused bitmap.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image);
        // Black at 0.42 leaves 58 % of each channel: a white 255 becomes about 148.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillRect(out.rect(), QColor::fromRgbF(0, 0, 0, 0.42f));
    }
    // Painting does not carry the colour space over, and a reused bitmap could still have that of
    // an earlier capture.
    out.setColorSpace(image.colorSpace());
    // A kept bitmap of the right size that is merely in use stays where it is; the fresh one then
    // serves this capture alone.
    if (into && !reuse && (into->isNull() || into->size() != image.size()))
        *into = fresh; // kept for the next capture of this size
    // The returned image shares its pixels with the kept one. As long as a view holds it,
    // isDetached() is false and another call paints into a bitmap of its own.
    return out;
}

SymbolName OverlayView::shapeSymbol(Tool tool)
{
    switch (tool) {
    case Tool::ellipse:
        return "circle"_sym;
    case Tool::diamond:
        return "diamond"_sym;
    default:
        return "square"_sym;
    }
}

// Fills the toolbar from left to right: tools, hand-off actions, then undo, redo, save, cancel and
// done. Buttons go into `row` in display order, and the row is laid out once at the end.
void OverlayView::buildToolbar()
{
    QList<QWidget *> row;

    struct ToolEntry {
        Tool tool;
        SymbolName symbol;
        QString tip;
    };
    const std::array<ToolEntry, 7> tools{{
        {state_.shapeTool, {}, L(QStringLiteral("形状（矩形 / 椭圆 / 菱形）"))},
        {Tool::arrow, "arrow.up.right"_sym, L(QStringLiteral("箭头 / 直线"))},
        {Tool::pen, "pencil.and.scribble"_sym, L(QStringLiteral("画笔"))},
        {Tool::text, "textformat"_sym, L(QStringLiteral("文字"))},
        {Tool::mosaic, "checkerboard.rectangle"_sym, L(QStringLiteral("马赛克"))},
        {Tool::number, "1.circle"_sym, L(QStringLiteral("序号"))},
        {Tool::eraser, "eraser"_sym, L(QStringLiteral("橡皮擦：拖过去就擦掉"))},
    }};
    for (const ToolEntry &entry : tools) {
        IconButton *button;
        // One button stands for all shapes. It is recognised by the stored shape tool, which the
        // first entry carries, and kept in shapeButton_ so that setShapeTool() can point it at
        // another shape.
        if (entry.tool == state_.shapeTool) {
            button = new IconButton(ToolIcons::shapes(), entry.tip, 32, toolbar_);
            shapeButton_ = button;
        } else {
            button = new IconButton(entry.symbol, entry.tip, 32, 15, toolbar_);
        }
        // The tag is read at the moment of the click, not captured here, so changing it later is
        // enough to make the same button choose another shape.
        button->setTag(int(entry.tool));
        toolButtons_[entry.tool] = button;
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { toolClicked(button->tag()); });
        row.append(button);
    }
    row.append(separator(20, toolbar_));

    pinButton_ = new IconButton("pin"_sym, L(QStringLiteral("贴到屏幕")), 32, 15, toolbar_);
    connect(pinButton_, &QAbstractButton::clicked, this, &OverlayView::pinAction);
    translateButton_ = new IconButton(
        "translate"_sym, L(QStringLiteral("截图翻译（本机离线翻译，免费）")), 32, 15, toolbar_);
    connect(translateButton_, &QAbstractButton::clicked, this, &OverlayView::translateAction);
    ocrButton_ =
        new IconButton(ToolIcons::ocr(), L(QStringLiteral("识别文字（OCR）")), 32, toolbar_);
    connect(ocrButton_, &QAbstractButton::clicked, this, &OverlayView::ocrAction);
    aiButton_ = new IconButton(ToolIcons::ai(), L(QStringLiteral("AI 美化：说出需求，AI 帮你美化")),
                               32, toolbar_);
    aiButton_->setTint(rgb(1, 0.8, 0.3));
    connect(aiButton_, &QAbstractButton::clicked, this, [this] { AIBar::toggle(*this); });
    moreButton_ = new IconButton(
        "ellipsis.circle"_sym, L(QStringLiteral("更多：长截图、录屏、带壳截图")), 32, 15, toolbar_);
    connect(moreButton_, &QAbstractButton::clicked, this, &OverlayView::moreAction);
    row << pinButton_ << translateButton_ << ocrButton_ << aiButton_ << moreButton_;
    row.append(separator(20, toolbar_));

    undoButton_ = new IconButton("arrow.uturn.backward"_sym, L(QStringLiteral("撤销 Ctrl+Z")), 32,
                                 15, toolbar_);
    connect(undoButton_, &QAbstractButton::clicked, this, [this] { undo(); });
    redoButton_ = new IconButton("arrow.uturn.forward"_sym, L(QStringLiteral("重做 Ctrl+Shift+Z")),
                                 32, 15, toolbar_);
    connect(redoButton_, &QAbstractButton::clicked, this, [this] { redo(); });
    auto *save =
        new IconButton("square.and.arrow.down"_sym,
                       L(QStringLiteral("保存 Ctrl+S（按住 Alt 另存为）")), 32, 15, toolbar_);
    connect(save, &QAbstractButton::clicked, this, &OverlayView::saveAction);
    auto *cancel = new IconButton("xmark"_sym, L(QStringLiteral("取消 Esc")), 32, 16, toolbar_);
    cancel->setTint(rgb(1, 0.35, 0.3));
    connect(cancel, &QAbstractButton::clicked, this, &OverlayView::cancelAction);
    auto *done =
        new IconButton("checkmark"_sym, L(QStringLiteral("完成并复制 Enter")), 32, 17, toolbar_);
    done->setTint(rgb(0.25, 0.85, 0.4));
    connect(done, &QAbstractButton::clicked, this, &OverlayView::doneAction);
    row << undoButton_ << redoButton_ << save << cancel << done;

    layoutRow(row, toolbar_, 40, 6, 2);
    // Comes last because it dereferences the buttons without checking them.
    updateActionAvailability();
}

// Derives each button's state from whether its function is installed, so this needs a call again
// if services_ changes. The buttons must exist already.
void OverlayView::updateActionAvailability()
{
    // Buttons of features this build cannot serve yet stay visible but disabled.
    const HandOffs &handoffs = services_->handOffs;
    setAvailable(toolButtons_.value(Tool::text), bool(services_->hooks.textEditor));
    setAvailable(pinButton_, bool(handoffs.pin));
    setAvailable(translateButton_, bool(handoffs.translate));
    setAvailable(ocrButton_, bool(handoffs.recognize));
    setAvailable(aiButton_, bool(handoffs.editWithAIPrompt));
    // One available entry is enough to keep the menu reachable; moreAction() disables the others
    // one by one.
    setAvailable(moreButton_, LongShotController::isAvailable() || ScreenRecorder::isAvailable() ||
                                  bool(handoffs.shell));
}

// Controls are given their stored values before their signals are connected. Otherwise filling the
// bar would run cornerChanged() and shadowChanged(), which write the preferences.
void OverlayView::buildTopBar()
{
    sizeLabel_ = hudLabel(QStringLiteral("0 × 0"), 12, topBar_);
    QFont sizeFont = sizeLabel_->font();
    sizeFont.setWeight(QFont::Medium);
    sizeFont.setStyleHint(QFont::SansSerif);
    sizeLabel_->setFont(sizeFont);
    // The row is laid out only once, so a fixed width keeps the other controls in place when the
    // text goes from "0 × 0" to something like "2560 × 1440".
    sizeLabel_->setFixedWidth(88);

    QLabel *cornerLabel = hudLabel(L(QStringLiteral("圆角")), 12, topBar_);

    cornerSlider_ = new QSlider(Qt::Horizontal, topBar_);
    cornerSlider_->setRange(0, 40);
    // The slider holds whole steps from 0 to 40: a stored 12.5 becomes 13, and 55 becomes 40.
    cornerSlider_->setValue(int(std::clamp<qint64>(roundHalfAway(state_.corner), 0, 40)));
    cornerSlider_->setFixedSize(110, 18);
    // Without keyboard focus of its own, the slider leaves the shortcuts with the view when it is
    // clicked.
    cornerSlider_->setFocusPolicy(Qt::NoFocus);
    useHudColors(cornerSlider_);
    connect(cornerSlider_, &QSlider::valueChanged, this, &OverlayView::cornerChanged);

    cornerValue_ = hudLabel(QString::number(qint64(std::trunc(state_.corner))), 12, topBar_);
    cornerValue_->setFixedWidth(22);

    shadowCheck_ = new QCheckBox(menuTitle(L(QStringLiteral("阴影"))), topBar_);
    shadowCheck_->setChecked(state_.shadowOn);
    shadowCheck_->setFocusPolicy(Qt::NoFocus);
    QFont checkFont = shadowCheck_->font();
    checkFont.setPixelSize(12);
    shadowCheck_->setFont(checkFont);
    useHudColors(shadowCheck_);
    shadowCheck_->adjustSize();
    connect(shadowCheck_, &QCheckBox::toggled, this, &OverlayView::shadowChanged);

    layoutRow({sizeLabel_, cornerLabel, cornerSlider_, cornerValue_, shadowCheck_}, topBar_, 30, 10,
              6);
}

// Shows and places the bars for the current selection, or hides all three when the phase, a
// missing session or an intent other than normal rules them out. To be called after whatever
// changes the selection, the tool or a bar's size.
void OverlayView::layoutControls()
{
    const CaptureSession *s = session();
    const bool shown = state_.barsWanted() && s && s->intent() == CaptureIntent::normal;
    if (!shown) {
        toolbar_->hide();
        topBar_->hide();
        optionsBar_->hide();
        return;
    }
    // The options bar is rebuilt before anything is measured, because its size goes into the
    // placement. isHidden() rather than isVisible(): the latter is also false while the view
    // itself is not on screen yet.
    if (optionsBar_->isHidden() && (state_.tool != Tool::none || state_.aiMode))
        rebuildOptionsBar();

    // Safe to dereference: barsWanted() is true only with a selection.
    const QRectF &sel = *state_.selection;
    BarInputs in;
    in.bounds = state_.bounds;
    in.selection = sel;
    in.toolbar = QSizeF(toolbar_->size());
    if (!optionsBar_->isHidden())
        in.optionsBar = QSizeF(optionsBar_->size());
    in.topBar = QSizeF(topBar_->size());
    // The height taken at the top of the screen, by a menu bar for example. Subtracting the
    // screen's own top matters on a second display: available top -1055 less screen top -1080
    // gives 25.
    if (const QScreen *screen = shot_.screen.data())
        in.topInset = screen->availableGeometry().top() - screen->geometry().top();
    const BarPlacement place = placeBars(in);

    // Placement works with y up from the bottom. toQt() flips the whole rectangle, because Qt's
    // top-left corner depends on the bar's height as well as its position.
    toolbar_->move(toQt(QRectF(place.toolbar, in.toolbar)).topLeft().toPoint());
    if (place.optionsBar)
        optionsBar_->move(toQt(QRectF(*place.optionsBar, *in.optionsBar)).topLeft().toPoint());
    sizeLabel_->setText(pixelSizeOf(sel));
    topBar_->move(toQt(QRectF(place.topBar, in.topBar)).topLeft().toPoint());
    toolbar_->show();
    topBar_->show();
}

void OverlayView::updateUndoButtons()
{
    if (undoButton_)
        setAvailable(undoButton_, state_.log.canUndo());
    if (redoButton_)
        setAvailable(redoButton_, state_.log.canRedo());
}

// All buttons go off first, so at most one is lit. Tool::none has no button and leaves them all
// off.
void OverlayView::syncToolButtons()
{
    for (IconButton *button : std::as_const(toolButtons_))
        button->setOn(false);
    if (IconButton *button = toolButtons_.value(state_.tool))
        button->setOn(true);
}

// Pixellates the screenshot on first use and keeps the result, a failed one included, so it is
// tried only once. Returns null on failure; the pointer belongs to the view. The cell is 10 points
// wide but at least 8 pixels: 20 pixels at scale 2, 13 at 1.25, and 8 at 0.5.
const QImage *OverlayView::mosaicImage()
{
    if (!mosaic_) {
        const int cell = int(std::lround(std::max(10 * state_.scale, 8.0)));
        mosaic_ = gfx::pixellate(shot_.image, cell);
    }
    return mosaic_->isNull() ? nullptr : &*mosaic_;
}

void OverlayView::preselect(const QRectF &rect)
{
    machine_.preselect(rect);
}

void OverlayView::captureHoveredWindow(std::optional<WindowAcross> across)
{
    // Stored before the machine runs, since handling the capture can call back into this view.
    across_ = std::move(across);
    machine_.captureHoveredWindow();
}

void OverlayView::setPassive(bool passive)
{
    machine_.setPassive(passive);
}

// Starts a board with the pen in hand and a colour that shows on its canvas. The adjusted colour
// goes into state_ only; the preference is not written here.
void OverlayView::enterBoard(Board board)
{
    state_.tool = Tool::pen;
    state_.colorIndex = boardColorIndex(board, state_.colorIndex);
    syncToolButtons();
    optionsBar_->hide();
    rebuildOptionsBar();
    layoutControls();
    refresh();
    updateCursor();
    Toast::show(board == Board::screen ? L(QStringLiteral("画板：随手画，回车复制，Esc 退出"))
                                       : L(QStringLiteral("随手画，回车复制，Esc 退出")));
}

// Clicking the active tool puts it down again, and a tag that is no known tool also ends in
// Tool::none. Choosing a tool leaves the AI mode.
void OverlayView::toolClicked(int tag)
{
    // Open text is committed while the old tool is still set, before the options bar is rebuilt
    // for another one.
    commitText();
    const std::optional<Tool> tool = toolFromRaw(tag);
    state_.tool = !tool || *tool == state_.tool ? Tool::none : *tool;
    state_.aiMode = false;
    if (aiButton_)
        aiButton_->setOn(false);
    syncToolButtons();
    // Hidden first, so the old tool's options cannot stay up if nothing is built for the new one.
    optionsBar_->hide();
    rebuildOptionsBar();
    layoutControls();
    // The handles show only without a tool.
    refresh();
    updateCursor();
    // The click was in a bar, so the keyboard is brought back to the view and its shortcuts.
    setFocus(Qt::OtherFocusReason);
}

// Moves the shared shape button to its new key. Without removing the old entry, two tools would
// map to one button, and syncToolButtons() could light it for a shape no longer chosen. Rebuilding
// the options bar is left to the caller.
void OverlayView::setShapeTool(Tool shape)
{
    toolButtons_.remove(state_.shapeTool);
    state_.shapeTool = shape;
    state_.tool = shape;
    if (IconButton *button = shapeButton_) {
        button->setTag(int(shape));
        toolButtons_[shape] = button;
    }
    syncToolButtons();
}

// The AI bar takes precedence and uses the same panel. Otherwise the installed builder fills the
// panel and decides whether to show it; with no tool or no builder it is hidden.
void OverlayView::rebuildOptionsBar()
{
    if (state_.aiMode) {
        AIBar::build(*this, *optionsBar_);
        return;
    }
    const auto &builder = services_->hooks.optionsBar;
    if ((state_.tool == Tool::none && !state_.aiMode) || !builder) {
        optionsBar_->hide();
        return;
    }
    builder(*this, *optionsBar_);
}

// Runs for each step of the slider, so the outline follows the drag and the preference always
// holds the last value.
void OverlayView::cornerChanged()
{
    state_.corner = qreal(roundHalfAway(cornerSlider_->value()));
    cornerValue_->setText(QString::number(qint64(state_.corner)));
    Prefs::setCornerRadius(state_.corner);
    refresh();
}

void OverlayView::shadowChanged()
{
    // No refresh is needed for the hole: holeLook() depends on the corner radius but not on the
    // shadow.
    state_.shadowOn = shadowCheck_->isChecked();
    Prefs::setShadow(state_.shadowOn);
}

// The menu opens without blocking and deletes itself on closing, so nothing here keeps a pointer
// to it. Entries that cannot run stay visible but disabled.
void OverlayView::moreAction()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("overlay.more"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    useHudMenuColors(menu);
    const QColor ink = menu->palette().color(QPalette::WindowText);
    const auto icon = [&ink](const SymbolName &name) {
        return SymbolIcons::icon(name, 13).icon(ink);
    };
    QAction *longShot = menu->addAction(
        icon("arrow.up.and.down.text.horizontal"_sym),
        menuTitle(options::moreItemTitle(L(QStringLiteral("长截图")), HotKeys::longShot())), this,
        &OverlayView::longAction);
    longShot->setEnabled(LongShotController::isAvailable());
    QAction *record = menu->addAction(
        icon("record.circle"_sym),
        menuTitle(options::moreItemTitle(L(QStringLiteral("录屏")), HotKeys::record())), this,
        &OverlayView::recordAction);
    record->setEnabled(ScreenRecorder::isAvailable());
    QAction *shell = menu->addAction(
        icon("macbook.and.iphone"_sym),
        menuTitle(options::moreItemTitle(L(QStringLiteral("带壳截图")), HotKeys::shell())), this,
        &OverlayView::shellAction);
    shell->setEnabled(bool(services_->handOffs.shell));
    // An open popup takes the keyboard; once it hides, the view asks for it back so that Enter and
    // Esc work again.
    connect(menu, &QMenu::aboutToHide, this, [this] { takeKeyboardBackLater(*this); });
    menu->popup(moreButton_->mapToGlobal(QPoint(0, moreButton_->height() + 4)));
}

// Text editing: the editor comes from the hooks; without one, text tools are disabled.

void OverlayView::startEditing(const AnnotationRef &a)
{
    const auto &factory = services_->hooks.textEditor;
    if (!factory)
        return;
    PerfMonitor::setContext(QStringLiteral("截图-打字"));
    state_.editAnno = a;
    // Remembered before typing starts: commitText() uses it to tell a new text from an existing
    // one that was emptied.
    editStartText_ = a->text;
    editor_ = factory(*this);
    // The annotation moves to the live view before begin(), which expects to find it there; the
    // refresh then takes it out of the annotation layer.
    state_.liveAnno = a;
    updateLive();
    refresh();
    if (editor_)
        editor_->begin(a);
    syncEditor();
    refocusEditor();
}

// Ends typing and can be called at any time, since it returns at once when nothing is edited. Text
// that is only spaces counts as empty.
void OverlayView::commitText()
{
    if (!state_.editAnno)
        return;
    // A reference of its own keeps the annotation alive after editAnno is cleared below.
    const AnnotationRef a = state_.editAnno;
    if (editor_) {
        a->text = editor_->finish();
        editor_.reset();
    }
    state_.editAnno.reset();
    PerfMonitor::setContext(QStringLiteral("截图"));
    // A text emptied by the user goes the way an erased one goes, with the words it had,
    // so that undo brings it back; a new text left empty just vanishes.
    if (a->text.trimmed().isEmpty()) {
        if (editStartText_.trimmed().isEmpty()) {
            state_.log.remove(a);
        } else {
            // The old words go back in before the removal is recorded: if "Hello" was cleared,
            // undo brings back "Hello" and not an empty box.
            a->text = editStartText_;
            state_.log.removeUndoably(a);
        }
    }
    editStartText_.clear();
    // Back to the annotation layer: the live view is cleared and the lasting layers are redrawn
    // with the final text.
    if (state_.liveAnno) {
        state_.liveAnno.reset();
        updateLive();
        refresh();
    }
    updateUndoButtons();
    setFocus(Qt::OtherFocusReason);
}

void OverlayView::syncEditor()
{
    if (state_.editAnno && editor_)
        editor_->sync();
    // Also without an editor, because the live annotation may have changed on its own.
    updateLive();
}

void OverlayView::refocusEditor()
{
    if (editor_)
        editor_->refocus();
}

// The multi-window pick: its highlights, bar and actions.

void OverlayView::refreshMulti()
{
    if (const auto &refresh = services_->hooks.refreshMultiPick)
        refresh(*this);
}

void OverlayView::multiDone()
{
    if (const auto &finish = services_->hooks.finishMultiPick)
        finish(*this);
}

// OverlayHost

void OverlayView::updateCursor()
{
    // Indexed by the value of OverlayCursor, so the entries must keep the order of that enum; a
    // shape added there needs its place here too.
    static constexpr Qt::CursorShape shapes[] = {
        Qt::ArrowCursor, // unchanged: not used
        Qt::ArrowCursor,   Qt::CrossCursor,   Qt::OpenHandCursor, Qt::ClosedHandCursor,
        Qt::SizeVerCursor, Qt::SizeHorCursor, Qt::IBeamCursor,
    };
    const OverlayCursor cursor = state_.cursor(isTyping());
    if (cursor != OverlayCursor::unchanged)
        setCursor(shapes[int(cursor)]);
}

void OverlayView::setClosedHandCursor()
{
    setCursor(Qt::ClosedHandCursor);
}

bool OverlayView::hasSession() const
{
    return session() != nullptr;
}

bool OverlayView::sessionIdle() const
{
    const CaptureSession *s = session();
    return s && s->canSwitchScreen();
}

std::optional<CaptureIntent> OverlayView::intent() const
{
    if (const CaptureSession *s = session())
        return s->intent();
    return std::nullopt;
}

void OverlayView::takeFocus()
{
    if (CaptureSession *s = session()) {
        s->focus(this);
        s->makeKey(this);
    }
}

void OverlayView::makeKey()
{
    if (CaptureSession *s = session())
        s->makeKey(this);
}

// Asks for the current position instead of using the last event, so it is right even before the
// pointer has moved over the view.
QPointF OverlayView::pointerPosition() const
{
    return toView(mapFromGlobal(QCursor::pos().toPointF()));
}

void OverlayView::endSession()
{
    if (CaptureSession *s = session())
        s->end();
}

// Carries out what the capture was started for. Normal and window captures have no action of their
// own and simply get their bars.
void OverlayView::intentAction(CaptureIntent intent)
{
    switch (intent) {
    case CaptureIntent::ocr:
        ocrAction();
        return;
    case CaptureIntent::translate:
        translateAction();
        return;
    case CaptureIntent::shell:
        shellAction();
        return;
    case CaptureIntent::longShot:
        longAction();
        return;
    case CaptureIntent::record:
        recordAction();
        return;
    case CaptureIntent::normal:
    case CaptureIntent::windowUnderMouse:
        layoutControls();
        return;
    }
}

bool OverlayView::isTyping() const
{
    return editor_ != nullptr;
}

bool OverlayView::canEditText() const
{
    return bool(services_->hooks.textEditor);
}

// Events

QPointF OverlayView::toView(QPointF qtPoint) const
{
    // On a display 900 points high, a Qt point 100 below the top edge becomes y 800.
    return gfx::flipY(qtPoint, state_.bounds.height());
}

QRectF OverlayView::toQt(const QRectF &viewRect) const
{
    // A rectangle's far edge becomes its near one: on 900 points, y 100 with height 50 turns into
    // y 750. The same flip works in both directions.
    return gfx::flipY(viewRect, state_.bounds.height());
}

void OverlayView::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = toView(event->position());
    if (event->button() == Qt::LeftButton)
        machine_.mouseDown(p, 1, event->modifiers() & Qt::ShiftModifier);
    else if (event->button() == Qt::RightButton)
        machine_.rightMouseDown(p);
}

// Qt sends this in place of the second press, so the click count 2 comes from here. A quick second
// right click must be passed on as well, or it would be lost.
void OverlayView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        machine_.mouseDown(toView(event->position()), 2, event->modifiers() & Qt::ShiftModifier);
    else if (event->button() == Qt::RightButton)
        machine_.rightMouseDown(toView(event->position()));
}

void OverlayView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = toView(event->position());
    // Only the left button drags; moving with the right one held counts as plain pointer movement.
    if (event->buttons() & Qt::LeftButton)
        machine_.mouseDragged(p, event->modifiers() & Qt::ShiftModifier);
    else
        machine_.pointerMoved(p);
}

void OverlayView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        machine_.mouseUp();
}

void OverlayView::enterEvent(QEnterEvent *event)
{
    // Sets the pointer position on arrival, so the hover highlight need not wait for the first
    // move.
    machine_.pointerMoved(toView(event->position()));
}

void OverlayView::leaveEvent(QEvent *)
{
    machine_.pointerExited();
}

// Alt goes to the machine with its time stamp in milliseconds, from which a double tap is told,
// and never reaches keyDown().
void OverlayView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Alt || event->key() == Qt::Key_AltGr) {
        // A held key repeats; only real presses count towards the double tap.
        if (!event->isAutoRepeat())
            machine_.altPressed(qint64(event->timestamp()));
        return;
    }
    machine_.keyDown(keyPressFrom(event));
}

} // namespace vistrel

/*
 * Builds the floating windows around a capture region, reports button clicks as signals and shows
 * the state it is handed. show() builds the ring and the failure box, then the toolbar, then the
 * preview, which needs the toolbar's frame to keep clear of it. Placement is worked out in y-up
 * rectangles and flipped to Qt's coordinates at the end. The picture, status and message views
 * exist from construction and are adopted by their windows later, which decides who deletes them.
 * The setters check their guarded pointers, so they do nothing to a control that is gone.
 */
#include "longshot/LongShotHud.h"

#include "capture/OwnWindows.h"
#include "core/Localization.h"
#include "gfx/Geometry.h"
#include "hud/IconButton.h"
#include "longshot/LongShotLog.h"
#include "longshot/LongShotMath.h"
#include "longshot/LongShotWidgets.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QtMath>

namespace vistrel {

namespace {

// A window of ours beside the region: never activated, never in the task bar.
void makeFloating(QWidget *w, bool clickThrough)
{
    // Bypassing the window manager lets a window stand exactly where it is put, without
    // decoration, and keeps the focus where it was.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    // Clicks and wheel turns over such a window go to what lies beneath it.
    if (clickThrough)
        flags |= Qt::WindowTransparentForInput;
    w->setWindowFlags(flags);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    // This takes effect on QWidget::close(). LongShotHud::close() hides its windows and uses
    // deleteLater() instead.
    w->setAttribute(Qt::WA_DeleteOnClose);
}

// y-up rectangles of the whole desktop and back: any height works for placement, as long
// as both directions use the same one.
constexpr qreal kFlipHeight = 100000;

// Frames given y-up within the parent widget.
void place(QWidget *w, QRectF upFrame)
{
    // The parent must already have its final height, because the flip is measured against it. In a
    // parent 300 high, a child at y 3 and 16 high gets its top at 300 - 3 - 16 = 281.
    w->setGeometry(gfx::flipY(upFrame, w->parentWidget()->height()).toRect());
}

QString stitchFailedText()
{
    return L(QStringLiteral("拼接失败，请回到中断处缓慢滚动屏幕"));
}

} // namespace

LongShotHud::LongShotHud(const QRect &points, QObject *parent)
    : QObject(parent), points_(points), previewView_(new QLabel), previewLabel_(new QLabel),
      failView_(new FailMessageView)
{
}

LongShotHud::~LongShotHud()
{
    // The windows are only scheduled for deletion here, so views adopted by one still have their
    // parent in the loop below.
    close();
    // The controls that never got a window of their own.
    for (QWidget *w : {(QWidget *)previewView_, (QWidget *)previewLabel_, (QWidget *)failView_}) {
        // A view with a parent is deleted along with its window; deleting it here is for a capture
        // whose show() never ran.
        if (w && !w->parent())
            delete w;
    }
}

void LongShotHud::show(const QRect &visible)
{
    buildFrameWindow();
    // A region with its top at 200 and 300 high gets y 99500 here, and the same flip leads back to
    // 200.
    const QRectF regionUp = gfx::flipY(QRectF(points_), kFlipHeight);
    const QRectF visibleUp = gfx::flipY(QRectF(visible), kFlipHeight);
    buildToolbar(regionUp, visibleUp);
    buildPreview(regionUp, visibleUp);
}

void LongShotHud::close()
{
    // Each pointer is cleared in the end, so a second call, such as the destructor's, finds
    // nothing to do. deleteLater() lets a close made from a button's click handler return before
    // that button is destroyed.
    for (QPointer<QWidget> *w : {&frameWindow_, &toolbar_, &previewWindow_, &failWindow_}) {
        if (*w) {
            // Closed for good: a grab in flight that hid it does not bring it back.
            OwnWindows::remove(*w);
            (*w)->hide();
            (*w)->deleteLater();
        }
        *w = nullptr;
    }
}

void LongShotHud::buildFrameWindow()
{
    auto *frame = new BorderView;
    makeFloating(frame, true);
    frame->setObjectName(QStringLiteral("longshot.frame"));
    // Three points out on each side, so the ring stands outside the region: 400 by 300 at (100,
    // 100) becomes 406 by 306 at (97, 97).
    frame->setGeometry(points_.adjusted(-3, -3, 3, 3));
    OwnWindows::add(frame);
    frame->show();
    frameWindow_ = frame;

    // Built and enrolled here but left hidden; showFail() gives it its size and shows it.
    auto *fail = new QWidget;
    makeFloating(fail, true);
    fail->setObjectName(QStringLiteral("longshot.fail"));
    failView_->setParent(fail);
    // Shown inside a hidden window, the view reaches the screen when that window is shown.
    failView_->show();
    OwnWindows::add(fail);
    failWindow_ = fail;
}

void LongShotHud::buildToolbar(const QRectF &regionUp, const QRectF &visibleUp)
{
    auto *bar = new ToolbarBackground;
    makeFloating(bar, false);
    bar->setObjectName(QStringLiteral("longshot.toolbar"));
    bar->setWindowTitle(QStringLiteral("Vistrel"));
    auto *track = new SegmentTrack(bar);
    auto *v = new PillButton(L(QStringLiteral("竖向")), "arrow.up.and.down"_sym,
                             PillButton::Style::segment, track);
    // Vertical is the starting choice; later changes come through selectDirection().
    v->setSelected(true);
    auto *h = new PillButton(L(QStringLiteral("横向")), "arrow.left.and.right"_sym,
                             PillButton::Style::segment, track);
    // Made with its running label so that the width of that text can be measured. The stopped
    // label replaces it before the bar is shown, and the button then keeps one width through both
    // states.
    auto *autoButton = new PillButton(L(QStringLiteral("停止滚动")), "stop.fill"_sym,
                                      PillButton::Style::accent, bar);
    // Wide enough for either of its labels.
    const int autoWidth = std::max(104, autoButton->sizeHint().width());
    autoButton->set(L(QStringLiteral("自动滚动")), "play.fill"_sym, false);
    autoButton->setToolTip(L(QStringLiteral("自动滚动")));
    auto *separator = new QFrame(bar);
    separator->setFrameShape(QFrame::VLine);
    separator->setStyleSheet(QStringLiteral("color: rgba(0,0,0,40);"));
    vRadio_ = v;
    hRadio_ = h;
    autoButton_ = autoButton;
    v->setObjectName(QStringLiteral("longshot.vertical"));
    h->setObjectName(QStringLiteral("longshot.horizontal"));
    autoButton->setObjectName(QStringLiteral("longshot.auto"));
    // A click only reports the choice. The receiver decides whether it holds and answers through
    // selectDirection() and setAuto().
    connect(v, &QAbstractButton::clicked, this, [this] { Q_EMIT directionChosen(false); });
    connect(h, &QAbstractButton::clicked, this, [this] { Q_EMIT directionChosen(true); });
    connect(autoButton, &QAbstractButton::clicked, this, &LongShotHud::autoClicked);

    struct Action {
        SymbolName symbol;
        const char *tip;
        QColor tint;
        // The signal is stored as a member pointer, so one loop can connect every icon button. The
        // order of the table is the order on the bar, from left to right.
        void (LongShotHud::*signal)();
    };
    const Action actions[] = {
        {"square.and.arrow.up"_sym, "分享", QColor(38, 38, 38), &LongShotHud::shareClicked},
        {"square.and.arrow.down"_sym, "保存到文件夹", QColor(38, 38, 38),
         &LongShotHud::saveClicked},
        {"xmark"_sym, "取消（Esc）", QColor(230, 56, 48), &LongShotHud::cancelClicked},
        {"checkmark"_sym, "完成并复制（回车）", QColor(40, 170, 70), &LongShotHud::finishClicked},
    };
    QList<QWidget *> iconButtons;
    for (const Action &a : actions) {
        auto *button = new IconButton(a.symbol, L(QString::fromUtf8(a.tip)), 30, 17, bar);
        button->setTint(a.tint);
        connect(button, &QAbstractButton::clicked, this, a.signal);
        iconButtons.append(button);
    }

    // The frames, from the toolbar's bottom left; the labelled controls grow with their
    // text where a language needs more room than Chinese.
    const qreal vWidth = std::max(75, v->sizeHint().width());
    const qreal hWidth = std::max(75, h->sizeHint().width());
    const qreal trackWidth = vWidth + hWidth + 6;
    const qreal autoX = 16 + trackWidth + 10;
    const qreal separatorX = autoX + autoWidth + 8;
    const qreal firstIconX = separatorX + 9;
    // Icons are 30 wide with gaps of 8, hence the step of 38; the last gap is taken off and a
    // margin of 14 added. At the minimum widths the track is 156, autoX 182, separatorX 294 and
    // firstIconX 303, so four icons give 303 + 152 - 8 + 14 = 461.
    const qreal barWidth = firstIconX + 38 * iconButtons.size() - 8 + 14;
    // Kept in a field because buildPreview() reads it next.
    toolbarUp_ = longshot::toolbarFrame(regionUp, visibleUp, barWidth);
    const QRectF barFrame = gfx::flipY(toolbarUp_, kFlipHeight);
    // Sizes go from the outside in: the bar before its children, and the track before its two
    // buttons, since place() flips against the parent's current height.
    bar->setGeometry(barFrame.toRect());
    place(track, {16, 10, trackWidth, 32});
    place(v, {3, 3, vWidth, 26});
    place(h, {3 + vWidth, 3, hWidth, 26});
    place(autoButton, {autoX, 10, qreal(autoWidth), 32});
    place(separator, {separatorX, 13, 1, 26});
    for (int i = 0; i < iconButtons.size(); ++i)
        place(iconButtons[i], {firstIconX + 38 * i, 11, 30, 30});
    // Enrolled before it is shown, as the other windows are, so it is already known as ours when
    // it appears.
    OwnWindows::add(bar);
    bar->show();
    toolbar_ = bar;
}

void LongShotHud::buildPreview(const QRectF &regionUp, const QRectF &visibleUp)
{
    auto *preview = new QFrame;
    makeFloating(preview, true);
    // The style sheet below selects by this name, so the two must change together. The dot is
    // escaped there because a bare one would start a class selector. Selecting by name also keeps
    // the border off the labels inside, as QLabel is itself a QFrame.
    preview->setObjectName(QStringLiteral("longshot.preview"));
    const QRectF previewUp = longshot::previewFrame(regionUp, visibleUp, toolbarUp_);
    preview->setGeometry(gfx::flipY(previewUp, kFlipHeight).toRect());
    // Opaque: without a compositor a translucent window would show garbage.
    preview->setStyleSheet(
        QStringLiteral("QFrame#longshot\\.preview { background: rgb(42,42,42); border: 2px solid "
                       "rgb(220,220,220); border-radius: 8px; }"));
    const qreal ph = previewUp.height();
    previewView_->setParent(preview);
    previewLabel_->setParent(preview);
    // The status line takes y 3 to 19 at the bottom and the picture starts at 22. With a height of
    // 300 the picture is 274 high and ends at 296, 4 below the top.
    place(previewView_, {4, 22, 212, ph - 26});
    place(previewLabel_, {4, 3, 212, 16});
    previewView_->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    QFont small;
    small.setPixelSize(11);
    previewLabel_->setFont(small);
    previewLabel_->setAlignment(Qt::AlignCenter);
    previewLabel_->setStyleSheet(
        QStringLiteral("color: rgb(217,217,217); background: transparent;"));
    previewView_->setStyleSheet(QStringLiteral("background: transparent;"));
    OwnWindows::add(preview);
    preview->show();
    previewWindow_ = preview;
}

void LongShotHud::snapshot()
{
    // grab() renders the widget itself rather than reading the screen, so windows lying over it do
    // not show in the picture.
    if (toolbar_)
        LongShotLog::writeImage(toolbar_->grab().toImage(), QStringLiteral("ui-toolbar.png"));
    // Remembered so that a failure box already on the screen stays up. The box has to go through
    // showFail() first, since that is where it gets its text and size.
    const bool hidden = !failWindow_ || !failWindow_->isVisible();
    showFail(stitchFailedText());
    if (failWindow_)
        LongShotLog::writeImage(failWindow_->grab().toImage(), QStringLiteral("ui-frame.png"));
    if (hidden)
        hideFail();
}

void LongShotHud::setAuto(bool running)
{
    if (!autoButton_)
        return;
    if (running)
        autoButton_->set(L(QStringLiteral("停止滚动")), "stop.fill"_sym, true);
    else
        autoButton_->set(L(QStringLiteral("自动滚动")), "play.fill"_sym, false);
}

void LongShotHud::selectDirection(bool horizontal)
{
    if (vRadio_)
        vRadio_->setSelected(!horizontal);
    if (hRadio_)
        hRadio_->setSelected(horizontal);
}

void LongShotHud::showStatus(int stitchedLength, bool horizontal, bool directionOpen)
{
    const int t = stitchedLength;
    if (previewLabel_) {
        // A length of 0 means that nothing is stitched yet and gives the preparing text instead of
        // a number.
        previewLabel_->setText(t != 0 ? LF(horizontal ? QStringLiteral("已拼接 %@ 像素宽")
                                                      : QStringLiteral("已拼接 %@ 像素高"),
                                           {QString::number(t)})
                                      : L(QStringLiteral("准备中…")));
    }
    // Reads which button is selected, so when the direction changes too, selectDirection() has to
    // come before this call.
    for (PillButton *b : {vRadio_.data(), hRadio_.data()}) {
        if (b)
            b->setEnabled(directionOpen || b->selected());
    }
}

QSize LongShotHud::previewBox() const
{
    if (!previewView_)
        return {};
    // Device pixels, not points: a view of 212 by 274 at a ratio of 2 gives 424 by 548.
    return (QSizeF(previewView_->size()) * previewView_->devicePixelRatioF()).toSize();
}

void LongShotHud::showPreview(const QImage &fitted, bool horizontal, bool force)
{
    if (fitted.isNull() || !previewView_)
        return;
    // A picture that comes too early is dropped, not kept for later, so one that must be seen has
    // to be forced. Before the first preview the clock is invalid and lets it through.
    if (!force && lastPreview_.isValid() && lastPreview_.elapsed() <= 300)
        return;
    lastPreview_.start();
    previewView_->setAlignment(horizontal ? (Qt::AlignRight | Qt::AlignVCenter)
                                          : (Qt::AlignBottom | Qt::AlignHCenter));
    QPixmap pixmap = QPixmap::fromImage(fitted);
    // The same ratio as in previewBox(), so an image fitted to 424 pixels fills 212 points without
    // being scaled again.
    pixmap.setDevicePixelRatio(previewView_->devicePixelRatioF());
    previewView_->setPixmap(pixmap);
}

void LongShotHud::clearPreview()
{
    // The clock of the last preview runs on, so an unforced picture right after clearing can still
    // be held back.
    if (previewView_)
        previewView_->clear();
}

void LongShotHud::hideFail()
{
    if (failWindow_ && failView_ && failWindow_->isVisible())
        failWindow_->hide();
}

void LongShotHud::showFail(const QString &message)
{
    if (!failWindow_ || !failView_)
        return;
    QLabel *label = failView_->label();
    label->setText(message);
    // The frame of the ring, 3 points beyond the region on each side; the box is laid out within
    // it.
    const QSizeF frame = QSizeF(points_.size()) + QSizeF(6, 6);
    const qreal f = longshot::failFontSize(frame.width());
    QFont font = label->font();
    font.setPixelSize(qRound(f));
    font.setWeight(QFont::Medium);
    label->setFont(font);
    // A wrapped message shown earlier would otherwise make adjustSize() measure several lines
    // instead of one.
    label->setWordWrap(false);
    label->adjustSize();
    QSizeF labelSize = label->size();
    // A message wider than the box can be is wrapped onto more lines rather than cut.
    const int widest = qFloor(frame.width() - 20 - 2 * f);
    // For a frame 600 wide and a font size of 20, the limit is 600 - 20 - 40 = 540: a message of
    // 700 is wrapped at 540 and its height asked anew, while one of 500 stays on one line.
    if (labelSize.width() > widest && widest > 0) {
        label->setWordWrap(true);
        labelSize = QSizeF(widest, label->heightForWidth(widest));
    }
    const longshot::FailLayout layout = longshot::failLayout(frame, labelSize, f);
    // Centred both ways, so the y-up frames need no flipping.
    const QPointF origin = QPointF(points_.topLeft()) - QPointF(3, 3);
    failWindow_->setGeometry(QRectF(origin + layout.box.topLeft(), layout.box.size()).toRect());
    // The window stands in global points, but the view inside starts at (0, 0) and fills it.
    failView_->setGeometry(QRect(QPoint(0, 0), layout.box.size().toSize()));
    label->setGeometry(layout.label.toRect());
    // Set anew for each message, after the view has its size, or the mask would still have the
    // shape of the previous box.
    failWindow_->setMask(QRegion(failView_->rect(), QRegion::Rectangle));
    failWindow_->show();
}

} // namespace vistrel

#include "longshot/LongShotController.h"

#include "capture/OwnWindows.h"
#include "capture/Permission.h"
#include "capture/ScreenLayout.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "gfx/Geometry.h"
#include "hud/IconButton.h"
#include "longshot/LongResultWindow.h"
#include "longshot/LongShotLog.h"
#include "longshot/LongShotMath.h"
#include "longshot/LongShotWidgets.h"
#include "output/ConfirmedOutput.h"
#include "output/Output.h"
#include "output/Toast.h"
#include "platform/DesktopSession.h"
#include "platform/HotKeyCenter.h"
#include "platform/ScreenGrabber.h"
#include "platform/WheelMonitor.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QScreen>

namespace vistrel {

namespace {

QPointer<LongShotController> g_current;

// Escape and Return (X keysyms) without modifiers.
constexpr KeyCombo kEscapeKey{0xff1b, {}};
constexpr KeyCombo kReturnKey{0xff0d, {}};
constexpr int kStepIntervalMs = 120;

// A window of ours beside the region: never activated, never in the task bar.
void makeFloating(QWidget *w, bool clickThrough)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    if (clickThrough)
        flags |= Qt::WindowTransparentForInput;
    w->setWindowFlags(flags);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_DeleteOnClose);
}

// y-up rectangles of the whole desktop and back: any height works for placement, as long
// as both directions use the same one.
constexpr qreal kFlipHeight = 100000;

} // namespace

LongShotController *LongShotController::current()
{
    return g_current.data();
}

bool LongShotController::isAvailable()
{
    return DesktopSession::hasX11() && ScreenGrabber::shared() != nullptr;
}

void LongShotController::start(QScreen *screen, const QRectF &rect)
{
    if (g_current || !screen)
        return;
    auto *controller = new LongShotController(screen, rect.toAlignedRect());
    g_current = controller;
    QTimer::singleShot(0, controller, &LongShotController::begin);
}

LongShotController::LongShotController(QScreen *screen, const QRect &rect)
    : screen_(screen), rect_(rect), stitcher_(std::make_unique<Stitcher>())
{
    const QRect g = screen->geometry();
    points_ = QRect(g.x() + rect.x(), g.y() + g.height() - rect.y() - rect.height(), rect.width(),
                    rect.height());
    const ScreenArea area = ScreenLayout::areaOf(screen);
    const qreal s = area.scale();
    const QRect local = points_.translated(-g.topLeft());
    pixels_ =
        QRect(area.native.x() + qRound(local.x() * s), area.native.y() + qRound(local.y() * s),
              qRound(local.width() * s), qRound(local.height() * s));
    previewView_ = new QLabel;
    previewLabel_ = new QLabel;
    failView_ = new FailMessageView;
    // The keys are released and the windows closed on every way out, quitting included.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &LongShotController::teardown);
}

LongShotController::~LongShotController()
{
    if (g_current == this)
        g_current = nullptr;
    teardown();
    // The controls that never got a window of their own.
    for (QWidget *w : {(QWidget *)previewView_, (QWidget *)previewLabel_, (QWidget *)failView_}) {
        if (w && !w->parent())
            delete w;
    }
}

qreal LongShotController::scale() const
{
    return screen_ ? ScreenLayout::areaOf(screen_).scale() : 1.0;
}

QRegion LongShotController::ownWindowsArea() const
{
    QRegion covered;
    for (const QWidget *w : OwnWindows::all()) {
        if (w->isVisible())
            covered += OwnWindows::area(w);
    }
    for (const QPointer<QWidget> &w : hiddenForGrab_) {
        if (w)
            covered += OwnWindows::area(w);
    }
    return covered;
}

bool LongShotController::pointerOnFreePart() const
{
    const QPoint pointer = QCursor::pos();
    return points_.contains(pointer) && !ownWindowsArea().contains(pointer);
}

void LongShotController::begin()
{
    if (finished_)
        return;
    buildFrameWindow();
    showPanel();

    QString why;
    if (!screen_)
        why = L(QStringLiteral("没有可以截取的屏幕"));
    else if (!ScreenGrabber::shared())
        why = L(QStringLiteral("需要 X11 会话"));
    if (!why.isEmpty()) {
        Toast::show(LF(QStringLiteral("长截图启动失败：%@"), {why}), 3);
        teardown();
        return;
    }

    // The screen's frame in the same global points as the region's screen-relative origin:
    // bottom left of the primary screen, y up.
    LongShotLog::begin(QRectF(rect_), ScreenLayout::current().flip(QRectF(screen_->geometry())),
                       scale());
    // Our own windows stay out of the frames by where they stand (and by leaving the screen
    // around a grab when one must stand over the region): the program is the one excluded.
    LongShotLog::write(QStringLiteral("排除自己的程序：1 个"));
    logWindows();

    wheelMonitor_ = WheelMonitor::create();
    if (wheelMonitor_)
        connect(wheelMonitor_.get(), &WheelMonitor::wheel, this, &LongShotController::logScroll);

    QPointer<LongShotController> self(this);
    HotKeyCenter &keys = HotKeyCenter::shared();
    if (auto id = keys.registerKey(kEscapeKey, [self] {
            if (self)
                self->teardown();
        }))
        keyIDs_.push_back(*id);
    if (auto id = keys.registerKey(kReturnKey, [self] {
            if (self)
                self->finish();
        }))
        keyIDs_.push_back(*id);

    timer_ = new QTimer(this);
    timer_->setInterval(kStepIntervalMs);
    connect(timer_, &QTimer::timeout, this, &LongShotController::startStepIfIdle);
    timer_->start();
    startStepIfIdle();
}

void LongShotController::startStepIfIdle()
{
    if (busy_ || finished_)
        return;
    busy_ = true;
    (void)tick(QPointer<LongShotController>(this));
}

void LongShotController::buildFrameWindow()
{
    auto *frame = new BorderView;
    makeFloating(frame, true);
    frame->setObjectName(QStringLiteral("longshot.frame"));
    frame->setGeometry(points_.adjusted(-3, -3, 3, 3));
    OwnWindows::add(frame);
    frame->show();
    frameWindow_ = frame;

    auto *fail = new QWidget;
    makeFloating(fail, true);
    fail->setObjectName(QStringLiteral("longshot.fail"));
    failView_->setParent(fail);
    failView_->show();
    OwnWindows::add(fail);
    failWindow_ = fail;
}

void LongShotController::showPanel()
{
    const QRect visibleQt = screen_ ? screen_->availableGeometry() : points_;
    const QRectF regionUp = gfx::flipY(QRectF(points_), kFlipHeight);
    const QRectF visibleUp = gfx::flipY(QRectF(visibleQt), kFlipHeight);

    auto *bar = new ToolbarBackground;
    makeFloating(bar, false);
    bar->setObjectName(QStringLiteral("longshot.toolbar"));
    bar->setWindowTitle(QStringLiteral("Vistrel"));
    auto *track = new SegmentTrack(bar);
    auto *v = new PillButton(L(QStringLiteral("竖向")), "arrow.up.and.down"_sym,
                             PillButton::Style::segment, track);
    v->setSelected(true);
    auto *h = new PillButton(L(QStringLiteral("横向")), "arrow.left.and.right"_sym,
                             PillButton::Style::segment, track);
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
    connect(v, &QAbstractButton::clicked, this, [this, v] { directionChanged(v); });
    connect(h, &QAbstractButton::clicked, this, [this, h] { directionChanged(h); });
    connect(autoButton, &QAbstractButton::clicked, this, &LongShotController::toggleAuto);

    struct Action {
        SymbolName symbol;
        const char *tip;
        QColor tint;
        void (LongShotController::*slot)();
    };
    const Action actions[] = {
        {"square.and.arrow.up"_sym, "分享", QColor(38, 38, 38), &LongShotController::shareAction},
        {"square.and.arrow.down"_sym, "保存到文件夹", QColor(38, 38, 38),
         &LongShotController::saveAction},
        {"xmark"_sym, "取消（Esc）", QColor(230, 56, 48), &LongShotController::cancelAction},
        {"checkmark"_sym, "完成并复制（回车）", QColor(40, 170, 70),
         &LongShotController::finishAction},
    };
    QList<QWidget *> iconButtons;
    for (const Action &a : actions) {
        auto *button = new IconButton(a.symbol, L(QString::fromUtf8(a.tip)), 30, 17, bar);
        button->setTint(a.tint);
        connect(button, &QAbstractButton::clicked, this, a.slot);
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
    const qreal barWidth = firstIconX + 38 * iconButtons.size() - 8 + 14;
    const QRectF barFrame =
        gfx::flipY(longshot::toolbarFrame(regionUp, visibleUp, barWidth), kFlipHeight);
    bar->setGeometry(barFrame.toRect());
    const auto place = [](QWidget *w, QRectF upFrame) {
        w->setGeometry(gfx::flipY(upFrame, w->parentWidget()->height()).toRect());
    };
    place(track, {16, 10, trackWidth, 32});
    place(v, {3, 3, vWidth, 26});
    place(h, {3 + vWidth, 3, hWidth, 26});
    place(autoButton, {autoX, 10, qreal(autoWidth), 32});
    place(separator, {separatorX, 13, 1, 26});
    for (int i = 0; i < iconButtons.size(); ++i)
        place(iconButtons[i], {firstIconX + 38 * i, 11, 30, 30});
    OwnWindows::add(bar);
    bar->show();
    panel_ = bar;

    auto *preview = new QFrame;
    makeFloating(preview, true);
    preview->setObjectName(QStringLiteral("longshot.preview"));
    const QRectF previewUp = longshot::previewFrame(regionUp, visibleUp);
    preview->setGeometry(gfx::flipY(previewUp, kFlipHeight).toRect());
    // Opaque: without a compositor a translucent window would show garbage.
    preview->setStyleSheet(
        QStringLiteral("QFrame#longshot\\.preview { background: rgb(42,42,42); border: 2px solid "
                       "rgb(220,220,220); border-radius: 8px; }"));
    const qreal ph = previewUp.height();
    previewView_->setParent(preview);
    previewLabel_->setParent(preview);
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

    updateStatus();
    if (LongShotLog::saveFrames()) {
        QPointer<LongShotController> self(this);
        QTimer::singleShot(500, this, [self] {
            if (self)
                self->snapshotUI();
        });
    }
}

void LongShotController::snapshotUI()
{
    if (panel_)
        LongShotLog::writeImage(panel_->grab().toImage(), QStringLiteral("ui-toolbar.png"));
    const bool hidden = !failWindow_ || !failWindow_->isVisible();
    showFail(true, L(QStringLiteral("拼接失败，请回到中断处缓慢滚动屏幕")));
    if (failWindow_)
        LongShotLog::writeImage(failWindow_->grab().toImage(), QStringLiteral("ui-frame.png"));
    if (hidden)
        showFail(false, L(QStringLiteral("拼接失败，请回到中断处缓慢滚动屏幕")));
}

void LongShotController::logWindows()
{
    // Level 3 is a window that floats above the others, 0 a normal one.
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        const int level = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? 3 : 0;
        LongShotLog::write(QStringLiteral("自己的窗口 层级 %1 位置 %2 透明度 %3")
                               .arg(level)
                               .arg(LongShotLog::rectText(QRectF(w->frameGeometry())))
                               .arg(LongShotLog::numberText(w->windowOpacity())));
    }
}

void LongShotController::logScroll(int dx, int dy)
{
    if (scrollLogged_ >= 40)
        return;
    ++scrollLogged_;
    const QPoint mouse = QCursor::pos();
    QString target = QStringLiteral("别的程序");
    if (QWidget *w = QApplication::widgetAt(mouse))
        target = QStringLiteral("Vistrel 自己的窗口 ") +
                 QString::fromLatin1(w->window()->metaObject()->className());
    LongShotLog::write(QStringLiteral("滚轮 dy %1 dx %2 自然滚动 false 阶段 0/0 鼠标 %3,%4 去了 %5")
                           .arg(dy)
                           .arg(dx)
                           .arg(mouse.x())
                           .arg(mouse.y())
                           .arg(target));
}

QImage LongShotController::stitchedImage()
{
    QImage image = stitcher_->takeImage(horizontal_);
    teardown();
    return image;
}

QImage LongShotController::takeResult()
{
    if (finished_)
        return {};
    QImage image = stitchedImage();
    if (image.isNull())
        Toast::show(L(QStringLiteral("没有截到内容")));
    return image;
}

void LongShotController::finish()
{
    const qreal s = scale();
    const QImage image = takeResult();
    if (image.isNull())
        return;
    Output::copy(image, s);
    LongResultWindow::show(image, s, false);
}

void LongShotController::saveAction()
{
    if (finished_)
        return;
    const QImage image = stitchedImage();
    if (image.isNull()) {
        Toast::show(L(QStringLiteral("没有截到内容")));
        return;
    }
    saveConfirmed(image);
}

void LongShotController::shareAction()
{
    const qreal s = scale();
    const QImage image = takeResult();
    if (!image.isNull())
        LongResultWindow::show(image, s, true);
}

void LongShotController::teardown()
{
    wheelMonitor_.reset();
    const bool ending = !finished_;
    finished_ = true;
    for (quint32 id : keyIDs_)
        HotKeyCenter::shared().unregister(id);
    // (Only a capture whose set-up ran, and so began its log, has a timer.)
    if (ending && timer_)
        LongShotLog::write(QStringLiteral("结束，放开快捷键 %1 个").arg(keyIDs_.size()));
    keyIDs_.clear();
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    for (QPointer<QWidget> *w : {&frameWindow_, &panel_, &previewWindow_, &failWindow_}) {
        if (*w) {
            // Closed for good: a grab in flight that hid it does not bring it back.
            OwnWindows::remove(*w);
            (*w)->hide();
            (*w)->deleteLater();
        }
        *w = nullptr;
    }
    if (g_current == this) {
        g_current = nullptr;
        // Gone once no step holds it any more: a step in flight holds it weakly only.
        deleteLater();
    }
}

} // namespace vistrel

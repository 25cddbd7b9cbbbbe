#include "longshot/LongShotController.h"

#include "capture/Capturer.h"
#include "capture/OwnWindows.h"
#include "capture/Permission.h"
#include "capture/ScreenLayout.h"
#include "core/Background.h"
#include "core/Coroutines.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "longshot/LongResultWindow.h"
#include "longshot/LongShotHud.h"
#include "longshot/LongShotLog.h"
#include "longshot/LongShotMath.h"
#include "output/ConfirmedOutput.h"
#include "output/Output.h"
#include "output/Toast.h"
#include "platform/DesktopSession.h"
#include "platform/HotKeyCenter.h"
#include "platform/RepaintWatch.h"
#include "platform/ScreenGrabber.h"
#include "platform/WheelMonitor.h"
#include "platform/WindowList.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>

#include <utility>

namespace vistrel {

namespace {

QPointer<LongShotController> g_current;
LongShotController::Limits g_limits;

// Escape and Return (X keysyms) without modifiers.
constexpr KeyCombo kEscapeKey{0xff1b, {}};
constexpr KeyCombo kReturnKey{0xff0d, {}};
constexpr int kStepIntervalMs = 120;

// The ends with an image that the user asked for and that are not carried out yet, and the
// quits that wait for them. Main thread.
int g_endsUnderWay = 0;
std::vector<std::function<void()>> g_whenNoEnds;

struct EndUnderWay {
    EndUnderWay() { ++g_endsUnderWay; }
    ~EndUnderWay()
    {
        if (--g_endsUnderWay != 0 || !QCoreApplication::instance())
            return;
        // From the event loop: this may go in the middle of a capture's teardown.
        for (std::function<void()> &waiting : std::exchange(g_whenNoEnds, {}))
            QTimer::singleShot(0, qApp, std::move(waiting));
    }
    EndUnderWay(const EndUnderWay &) = delete;
    EndUnderWay &operator=(const EndUnderWay &) = delete;
};

} // namespace

LongShotController *LongShotController::current()
{
    return g_current.data();
}

bool LongShotController::isAvailable()
{
    return DesktopSession::hasX11() && ScreenGrabber::shared() != nullptr;
}

void LongShotController::start(QScreen *screen, const QRectF &rect, const QList<QWidget *> &leaving)
{
    if (g_current || !screen)
        return;
    auto *controller = new LongShotController(screen, rect.toAlignedRect());
    g_current = controller;
    // Watched from before they go: without a compositor their pixels stay on the screen
    // until what lies beneath has drawn itself again.
    QList<QWidget *> shown;
    for (QWidget *w : leaving) {
        if (w && w->isVisible())
            shown.append(w);
    }
    if (!shown.isEmpty()) {
        PageWait wait{RepaintWatch::start(Capturer::watched(shown), controller->pixels_),
                      {},
                      QStringLiteral("截图界面关掉后，下面还没有重画，这一帧不截")};
        for (QWidget *w : shown)
            wait.windows.append(w);
        controller->pageWaits_.push_back(std::move(wait));
    }
    QTimer::singleShot(0, controller, &LongShotController::begin);
}

void LongShotController::finishForQuit(std::function<void()> done, int timeoutMs)
{
    LongShotController *running = current();
    if (running && !running->endAsked_ && !running->assembling_)
        running->teardown();
    if (g_endsUnderWay == 0) {
        done();
        return;
    }
    g_whenNoEnds.push_back(std::move(done));
    // Whatever is still waiting then goes on (each waiting quit is called once: by this or
    // by the last end).
    QTimer::singleShot(timeoutMs, qApp, [] {
        for (const std::function<void()> &waiting : std::exchange(g_whenNoEnds, {}))
            waiting();
    });
}

void LongShotController::setLimits(const Limits &limits)
{
    g_limits = limits;
}

LongShotController::LongShotController(QScreen *screen, const QRect &rect)
    : screen_(screen), rect_(rect), stitcher_(std::make_shared<Stitcher>()),
      maxLength_(g_limits.maxLength)
{
    const ScreenArea area = ScreenLayout::areaOf(screen);
    points_ = ScreenLayout::regionToQt(area.logical, QRectF(rect)).toRect();
    pixels_ = ScreenLayout::qtToPixels(area, QRectF(points_));
    steps_ = longshot::StepMachine(rect.height(), area.scale());
    steps_.setAutoLimitMs(g_limits.autoMs);
    hud_ = new LongShotHud(points_, this);
    connect(hud_, &LongShotHud::directionChosen, this, &LongShotController::chooseDirection);
    connect(hud_, &LongShotHud::autoClicked, this, &LongShotController::toggleAuto);
    connect(hud_, &LongShotHud::shareClicked, this, &LongShotController::shareAction);
    connect(hud_, &LongShotHud::saveClicked, this, &LongShotController::saveAction);
    connect(hud_, &LongShotHud::cancelClicked, this, &LongShotController::cancelAction);
    connect(hud_, &LongShotHud::finishClicked, this, &LongShotController::finishAction);
    // The keys are released and the windows closed on every way out, quitting included.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &LongShotController::teardown);
}

LongShotController::~LongShotController()
{
    if (g_current == this)
        g_current = nullptr;
    teardown();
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
    for (const QPointer<QWidget> &w : hiddenForGrab()) {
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
    hud_->show(screen_ ? screen_->availableGeometry() : points_);
    updateStatus();
    if (LongShotLog::saveFrames()) {
        QPointer<LongShotHud> hud(hud_);
        QTimer::singleShot(500, hud_, [hud] {
            if (hud)
                hud->snapshot();
        });
    }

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
    logOwnWindows();

    wheelMonitor_ = WheelMonitor::create();
    if (wheelMonitor_) {
        connect(wheelMonitor_.get(), &WheelMonitor::wheel, this, &LongShotController::logScroll);
        // The clicks along the capture's direction tell how far the page can have scrolled.
        connect(wheelMonitor_.get(), &WheelMonitor::wheel, this, [this](int dx, int dy) {
            steps_.wheel().click(horizontal_ ? dx + dy : dy, longshot::WheelEvidence::nowMs());
        });
    }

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

bool LongShotController::stepsAside(const QWidget *window)
{
    // Floating windows (the capture's own, pins) stay: they leave the screen for each grab
    // only, and take clicks in between.
    return !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

QList<QWidget *> LongShotController::toSetAside() const
{
    QList<QWidget *> aside;
    for (QWidget *w : windowsOverRegion()) {
        if (stepsAside(w))
            aside.append(w);
    }
    return aside;
}

void LongShotController::setAside(const QList<QWidget *> &windows)
{
    pageWaits_.push_back({RepaintWatch::start(Capturer::watched(windows), pixels_),
                          {},
                          QStringLiteral("让开的窗口下面还没有重画，这一帧不截")});
    for (QWidget *w : windows) {
        setAside_.append(w);
        w->hide();
    }
    LongShotLog::write(
        QStringLiteral("区域上方自己的普通窗口 %1 个，截图期间先让开").arg(windows.size()));
}

bool LongShotController::placedByServer(const QList<QWidget *> &windows)
{
    WindowList *list = WindowList::shared();
    if (!list)
        return true;
    for (const QWidget *w : windows) {
        if (w->internalWinId() && list->allHidden({quint32(w->internalWinId())}))
            return false;
    }
    return true;
}

void LongShotController::startStepIfIdle()
{
    if (busy_ || ended())
        return;
    busy_ = true;
    launch(tick(QPointer<LongShotController>(this)));
}

void LongShotController::logOwnWindows()
{
    // Our own windows stay out of the frames by where they stand, and those over the region
    // by leaving the screen around each grab: the program is excluded through the windows
    // it has enrolled.
    int enrolled = 0;
    for (const QWidget *w : OwnWindows::all()) {
        if (w->isVisible())
            ++enrolled;
    }
    LongShotLog::write(QStringLiteral("排除自己的程序：%1 个").arg(enrolled > 0 ? 1 : 0));
    LongShotLog::write(QStringLiteral("排除自己的窗口：%1 个，其中在区域上方的 %2 个")
                           .arg(enrolled)
                           .arg(windowsOverRegion().size()));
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
    // X11 has no natural-scrolling setting to follow and no phases of a scroll gesture: the
    // line gives what decides our own scrolling instead, whether it runs and which way
    // (+1 towards the end of the page), and how many frames in a row did not move or match.
    LongShotLog::write(QStringLiteral("滚轮 dy %1 dx %2 自动滚动 %3 方向 %4 不动 %5 对不上 %6 "
                                      "鼠标 %7,%8 去了 %9")
                           .arg(dy)
                           .arg(dx)
                           .arg(steps_.isAuto() ? QStringLiteral("true") : QStringLiteral("false"))
                           .arg(steps_.scrollSign())
                           .arg(steps_.unchangedCount())
                           .arg(steps_.noMatchCount())
                           .arg(mouse.x())
                           .arg(mouse.y())
                           .arg(target));
}

void LongShotController::toggleAuto()
{
    if (ended())
        return;
    if (!steps_.isAuto() && !Permission::xtestAvailable()) {
        Toast::show(L(QStringLiteral("自动滚动需要 X 服务器的模拟输入（XTEST），也可以手动滚")), 3);
        return;
    }
    const bool on = !steps_.isAuto();
    steps_.setAuto(on);
    hud_->setAuto(on);
    if (on) {
        autoStarted_.emplace();
        autoStarted_->start();
    } else {
        autoStarted_.reset();
    }
    // The synthetic wheel turns where the pointer is: bring it over a part of the region
    // that no window of ours covers (the toolbar itself may stand inside the region).
    if (on && !pointerOnFreePart() && screen_) {
        if (const std::optional<QPoint> free = longshot::freePoint(points_, ownWindowsArea()))
            QCursor::setPos(screen_, *free);
    }
}

void LongShotController::chooseDirection(bool horizontal)
{
    if (bodyRows_ != 0 || ended())
        return;
    hud_->selectDirection(horizontal);
    if (horizontal == horizontal_)
        return;
    horizontal_ = horizontal;
    steps_.setLength(horizontal ? rect_.width() : rect_.height());
    // A first frame taken in the old direction is dropped (one being stitched too).
    stitcher_ = std::make_shared<Stitcher>(stitcher_->colorSpace());
    noteStitched(0, 0, false);
    hud_->clearPreview();
    hud_->hideFail();
    updateStatus();
}

void LongShotController::updateStatus()
{
    hud_->showStatus(stitchedLength_, horizontal_, bodyRows_ == 0);
}

void LongShotController::noteStitched(int length, int bodyRows, bool hasFirst)
{
    stitchedLength_ = length;
    bodyRows_ = bodyRows;
    hasFirst_ = hasFirst;
}

bool LongShotController::deferWhileStitching(std::function<void()> end)
{
    if (!stitching_ || finished_)
        return false;
    afterStitching_ = std::move(end);
    return true;
}

void LongShotController::askEnd()
{
    if (!endAsked_)
        endAsked_ = std::make_shared<EndUnderWay>();
}

void LongShotController::assemble(
    bool forWindow, std::function<void(longshot::FinishedImage &, std::shared_ptr<void>)> use)
{
    if (!hasFirst_) {
        teardown();
        tellNothingCaptured();
        return;
    }
    // No frame more: the capture stands as it is (a cancel still drops it) until its image
    // has been put together off the main thread; a tall one takes a while.
    assembling_ = true;
    if (timer_)
        timer_->stop();
    wheelMonitor_.reset();
    std::function<QSize(QSize)> shownSize;
    if (forWindow) {
        shownSize = [s = scale(), where = LongResultWindow::place()](QSize pixels) {
            return LongResultWindow::shownPixels(pixels, s, where);
        };
    }
    runThen(
        this,
        [stitcher = stitcher_, horizontal = horizontal_, shownSize = std::move(shownSize)] {
            return longshot::finishImage(*stitcher, horizontal, shownSize);
        },
        [this, use = std::move(use)](longshot::FinishedImage done) {
            if (finished_)
                return; // cancelled meanwhile
            std::shared_ptr<void> asked = std::exchange(endAsked_, {});
            teardown();
            if (done.image.isNull()) {
                tellNothingCaptured();
                return;
            }
            use(done, std::move(asked));
        });
}

void LongShotController::tellNothingCaptured() const
{
    const LongShotEndToast toast = misses_.nothingCaptured();
    Toast::show(toast.text, toast.seconds);
}

void LongShotController::finish(LongShotEnd end)
{
    if (ended())
        return;
    askEnd();
    if (deferWhileStitching([this, end] { finish(end); }))
        return;
    // Finished where stitching had stopped: the image ends there, not where the page is.
    if (end == LongShotEnd::Finished && steps_.stitchingStopped())
        end = LongShotEnd::StitchStopped;
    const qreal s = scale();
    assemble(true, [s, end](longshot::FinishedImage &done, const std::shared_ptr<void> &) {
        Output::copy(done.image, s);
        LongResultWindow::show(done.image, s, false, end, std::move(done.shown));
    });
}

void LongShotController::saveAction()
{
    if (ended())
        return;
    askEnd();
    if (deferWhileStitching([this] { saveAction(); }))
        return;
    assemble(false, [](longshot::FinishedImage &done, std::shared_ptr<void> asked) {
        // A quit waits until the file is written.
        saveConfirmed(done.image, [asked = std::move(asked)] {});
    });
}

void LongShotController::shareAction()
{
    if (ended())
        return;
    askEnd();
    if (deferWhileStitching([this] { shareAction(); }))
        return;
    const qreal s = scale();
    assemble(true, [s](longshot::FinishedImage &done, const std::shared_ptr<void> &) {
        LongResultWindow::show(done.image, s, true, LongShotEnd::Finished, std::move(done.shown));
    });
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
    hud_->close();
    pageWaits_.clear();
    // An end asked for and not under way any more (cancelled, or nothing to show) lets a
    // quit go on.
    endAsked_.reset();
    OwnWindows::restore(std::exchange(setAside_, {}));
    if (g_current == this) {
        g_current = nullptr;
        // Gone once no step holds it any more: a step in flight holds it weakly only.
        deleteLater();
    }
}

} // namespace vistrel

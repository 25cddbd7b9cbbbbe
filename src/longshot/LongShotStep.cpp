// The capture-and-stitch step of the scrolling capture.

#include "capture/Capturer.h"
#include "capture/OwnWindows.h"
#include "capture/ScreenLayout.h"
#include "core/Localization.h"
#include "core/WorkPool.h"
#include "longshot/LongShotController.h"
#include "longshot/LongShotHud.h"
#include "longshot/LongShotLog.h"
#include "longshot/LongShotMath.h"
#include "longshot/StitchFrame.h"
#include "longshot/StitchWork.h"
#include "output/Toast.h"
#include "platform/InputShield.h"
#include "platform/RepaintWatch.h"
#include "platform/ScreenGrabber.h"
#include "platform/SyntheticInput.h"
#include "platform/WheelMonitor.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QCursor>
#include <QWidget>
#include <QtConcurrent>
#include <qpa/qwindowsysteminterface.h>

#include <chrono>
#include <utility>

namespace vistrel {

namespace {

using namespace std::chrono_literals;

constexpr auto kScrollSettle = 320ms;
constexpr auto kStableGap = 150ms;
constexpr int kStableExtraCaptures = 6;

// Clears `busy` however the step ends.
struct BusyGuard {
    QPointer<LongShotController> self;
    bool *busy;
    ~BusyGuard()
    {
        if (self)
            *busy = false;
    }
};

QCoro::Task<QImage> grabOnWorker(QRect pixels)
{
    QFuture<QImage> grabbed = QtConcurrent::run(workPool(), [pixels] {
        ScreenGrabber *grabber = ScreenGrabber::shared();
        QString why;
        return grabber ? grabber->grab(pixels, false, &why) : QImage();
    });
    QImage image = co_await grabbed;
    co_return image;
}

QCoro::Task<longshot::StitchOutput> stitchOnWorker(std::shared_ptr<Stitcher> stitcher,
                                                   longshot::StitchInput input)
{
    QFuture<longshot::StitchOutput> stitched =
        QtConcurrent::run(workPool(), [stitcher = std::move(stitcher), input = std::move(input)] {
            return longshot::stitchGrab(*stitcher, input);
        });
    longshot::StitchOutput out = co_await stitched;
    co_return out;
}

// The parts of the windows that take clicks, in desktop pixels.
QList<QRect> inputAreas(const QList<QWidget *> &windows)
{
    QList<QRect> areas;
    const ScreenLayout layout = ScreenLayout::current();
    for (const QWidget *w : windows) {
        if (w->windowFlags().testFlag(Qt::WindowTransparentForInput))
            continue;
        areas.append(layout.qtToPixels(OwnWindows::area(w).boundingRect()));
    }
    return areas;
}

// Hands the buttons that a shield caught to the window of ours standing there again, as if
// they came now: a click meant for the toolbar while it was off the screen for a grab.
void handOn(const QList<QPointer<QWidget>> &windows, const QList<InputShield::Button> &buttons)
{
    const ScreenLayout layout = ScreenLayout::current();
    for (const InputShield::Button &b : buttons) {
        for (const QPointer<QWidget> &w : windows) {
            if (!w || !w->isVisible() || !w->windowHandle() ||
                w->windowFlags().testFlag(Qt::WindowTransparentForInput))
                continue;
            const QRect area = layout.qtToPixels(w->geometry());
            if (!area.contains(b.pixel))
                continue;
            const Qt::MouseButton button = b.button == 1   ? Qt::LeftButton
                                           : b.button == 2 ? Qt::MiddleButton
                                                           : Qt::RightButton;
            // Positions in the desktop's pixels, as the window system gives them.
            QWindowSystemInterface::handleMouseEvent(
                w->windowHandle(), QPointF(b.pixel - area.topLeft()), QPointF(b.pixel),
                b.pressed ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton), button,
                b.pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease);
            break;
        }
    }
}

} // namespace

// The windows of ours taken off the screen for one grab and the shield in their place,
// until lifted: the windows shown again, the shield gone.
struct LongShotController::GrabCover {
    QList<QPointer<QWidget>> hidden;
    std::unique_ptr<InputShield> shield;
    bool lifted = false;

    void lift()
    {
        if (lifted)
            return;
        lifted = true;
        // Shown before the shield goes, in this order on the server: no click in between
        // falls through to the page.
        OwnWindows::restore(hidden);
        shield.reset();
    }
    ~GrabCover() { lift(); }
};

QList<QWidget *> LongShotController::windowsOverRegion() const
{
    QList<QWidget *> over;
    for (QWidget *w : OwnWindows::all()) {
        if (w->isVisible() && OwnWindows::area(w).intersects(points_))
            over.append(w);
    }
    return over;
}

bool LongShotController::pointerOnOwnControl() const
{
    const QPoint pointer = QCursor::pos();
    for (const QWidget *w : windowsOverRegion()) {
        if (!w->windowFlags().testFlag(Qt::WindowTransparentForInput) && !stepsAside(w) &&
            OwnWindows::area(w).contains(pointer))
            return true;
    }
    return false;
}

QList<QPointer<QWidget>> LongShotController::hiddenForGrab() const
{
    const std::shared_ptr<GrabCover> cover = cover_.lock();
    return cover && !cover->lifted ? cover->hidden : QList<QPointer<QWidget>>();
}

QCoro::Task<QImage> LongShotController::captureFrame(QPointer<LongShotController> self)
{
    if (!self || !ScreenGrabber::shared())
        co_return QImage();
    // A click may come to the window of ours under the pointer: it stays on the screen.
    if (self->pointerOnOwnControl()) {
        self->miss_ = FrameMisses::Why::PointerOnOwn;
        co_return QImage();
    }
    // Ours must stand on the screen before they leave it: a window a window manager has yet
    // to map could appear after it was hidden. Not waited for beyond a second.
    if (!placedByServer(self->windowsOverRegion())) {
        if (!self->unplaced_.isValid())
            self->unplaced_.start();
        if (self->unplaced_.elapsed() < 1000)
            co_return QImage();
    }
    self->unplaced_.invalidate();
    if (!std::exchange(self->asideChecked_, true)) {
        if (const QList<QWidget *> aside = self->toSetAside(); !aside.isEmpty())
            self->setAside(aside);
    }
    // The windows that were closing as the capture began (the overlay it was chosen in), and
    // those set aside: no grab until the page stands there again.
    while (!self->pageWaits_.empty()) {
        // (Held here: the capture may end, and drop it, while this waits.)
        const PageWait wait = self->pageWaits_.front();
        QCoro::Task<bool> gone = Capturer::waitUntilUncovered(wait.watch.get(), wait.windows);
        const bool clear = co_await gone;
        if (!self || self->ended())
            co_return QImage();
        if (!clear) {
            LongShotLog::write(wait.notRedrawn);
            self->miss_ = FrameMisses::Why::NoRepaint;
            co_return QImage();
        }
        self->pageWaits_.erase(self->pageWaits_.begin());
    }
    // What of ours stands over the region leaves the screen for the grab. Should the pointer
    // come to where a window that takes clicks stood, the grab is given up and the windows
    // come back at once; a click that came first is handed to them once they are back.
    const QList<QWidget *> over = self->windowsOverRegion();
    const quint64 shownBefore = OwnWindows::shownCount();
    // Watched from before they go: the grab waits until the server has unmapped them and
    // everything they covered has been drawn again, and is thrown away if one came back.
    std::unique_ptr<RepaintWatch> watch =
        over.isEmpty() ? nullptr : RepaintWatch::start(Capturer::watched(over), self->pixels_);
    auto cover = std::make_shared<GrabCover>();
    for (QWidget *w : over)
        cover->hidden.append(w);
    InputShield::Callbacks callbacks;
    callbacks.entered = [weak = std::weak_ptr<GrabCover>(cover)] {
        const std::shared_ptr<GrabCover> c = weak.lock();
        if (!c || c->lifted)
            return;
        c->lift();
        LongShotLog::write(QStringLiteral("鼠标来到自己的窗口上，这一帧不截了，窗口马上回来"));
    };
    callbacks.caught = [hidden = cover->hidden](const QList<InputShield::Button> &buttons) {
        handOn(hidden, buttons);
    };
    cover->shield = InputShield::cover(inputAreas(over), std::move(callbacks));
    for (QWidget *w : over)
        w->hide();
    self->cover_ = cover;
    bool clear = true;
    if (!cover->hidden.isEmpty()) {
        QCoro::Task<bool> gone = Capturer::waitUntilUncovered(watch.get(), cover->hidden);
        clear = co_await gone;
    }
    QImage image;
    if (!clear) {
        LongShotLog::write(QStringLiteral("自己的窗口让开后，下面迟迟没有重画，这一帧不截"));
        if (self)
            self->miss_ = FrameMisses::Why::NoRepaint;
    } else if (self && !cover->lifted) {
        Q_EMIT self->grabbing();
        if (self) {
            self->steps_.wheel().grabStarting(longshot::WheelEvidence::nowMs());
            QCoro::Task<QImage> grabbed = grabOnWorker(self->pixels_);
            image = co_await grabbed;
            if (self && !image.isNull())
                self->steps_.wheel().grabDone();
            else if (self)
                self->miss_ = FrameMisses::Why::GrabFailed;
        }
    }
    // Windows that came back before the grab ended may be in it.
    if (cover->lifted) {
        image = QImage();
        if (self) {
            self->grabGivenUp_ = true;
            self->miss_ = FrameMisses::Why::PointerOnOwn;
        }
    }
    // So may one of ours that appeared meanwhile, or moved over the region.
    if (!image.isNull() && self && !self->keptOffFrame(watch.get(), shownBefore, cover->hidden)) {
        image = QImage();
        LongShotLog::write(QStringLiteral("截图时自己的窗口又出现在区域上方，这一帧不要"));
    }
    // Back on every way out, also when the capture ended or went away meanwhile: what it
    // closed has left the registry, everything else of ours returns as it was.
    cover->lift();
    co_return image;
}

bool LongShotController::keptOffFrame(RepaintWatch *watch, quint64 shownBefore,
                                      const QList<QPointer<QWidget>> &hidden) const
{
    if (watch && !watch->stayedUncovered())
        return false;
    if (OwnWindows::shownCount() != shownBefore)
        return false;
    for (QWidget *w : OwnWindows::all()) {
        if (w->isVisible() && !hidden.contains(w) && OwnWindows::area(w).intersects(points_))
            return false;
    }
    return true;
}

QCoro::Task<QImage> LongShotController::captureStable(QPointer<LongShotController> self)
{
    QCoro::Task<QImage> first = captureFrame(self);
    QImage prev = co_await first;
    // (When the grab of the frame before began: the page stood still since, if they agree.)
    qint64 prevMs = self ? self->steps_.wheel().grabMs() : 0;
    for (int n = 0;; ++n) {
        co_await QCoro::sleepFor(kStableGap);
        if (!self)
            co_return prev;
        QCoro::Task<QImage> next = captureFrame(self);
        QImage cur = co_await next;
        if (cur.isNull())
            co_return prev;
        if (!prev.isNull() && Stitcher::nearlySame(prev, cur)) {
            if (self)
                self->steps_.wheel().stillSince(prevMs);
            co_return cur;
        }
        if (n == kStableExtraCaptures - 1)
            co_return cur;
        prev = cur;
        prevMs = self ? self->steps_.wheel().grabMs() : 0;
    }
}

QCoro::Task<> LongShotController::tick(QPointer<LongShotController> self)
{
    if (!self)
        co_return;
    BusyGuard guard{self, &self->busy_};
    const bool onOwn = self->pointerOnOwnControl();
    if (onOwn && !self->pointerOnOwn_)
        LongShotLog::write(QStringLiteral("鼠标停在自己的窗口上，暂停截图"));
    self->pointerOnOwn_ = onOwn;
    self->miss_.reset();
    longshot::StepMachine::Moment now;
    now.hasFirst = self->hasFirst_;
    now.pointerOnOwn = onOwn;
    // (Asked only where the answer counts, as it looks at every window of ours.)
    now.pointerOnFree =
        self->steps_.isAuto() && now.hasFirst && !onOwn && self->pointerOnFreePart();
    now.autoElapsedMs = self->autoStarted_ ? self->autoStarted_->elapsed() : 0;
    const longshot::StepMachine::Start start = self->steps_.start(now);
    QImage frame;
    switch (start.plan) {
    case longshot::StepMachine::Plan::Finish:
        self->finish(LongShotEnd::TimeLimit);
        co_return;
    case longshot::StepMachine::Plan::Wait:
        if (onOwn)
            self->misses_.missed(FrameMisses::Why::PointerOnOwn);
        co_return;
    case longshot::StepMachine::Plan::ScrollThenCapture: {
        if (start.clicks != 0)
            self->postClicks(start.clicks);
        co_await QCoro::sleepFor(kScrollSettle);
        if (!self)
            co_return;
        QCoro::Task<QImage> captured =
            self->steps_.isAuto() ? captureStable(self) : captureFrame(self);
        frame = co_await captured;
        break;
    }
    case longshot::StepMachine::Plan::CaptureStable: {
        QCoro::Task<QImage> captured = captureStable(self);
        frame = co_await captured;
        break;
    }
    case longshot::StepMachine::Plan::CaptureOnce: {
        QCoro::Task<QImage> captured = captureFrame(self);
        frame = co_await captured;
        break;
    }
    }
    if (!self)
        co_return;
    // (A grab given up for the pointer's coming has its own line in the log.)
    const bool givenUp = std::exchange(self->grabGivenUp_, false);
    if (frame.isNull() || self->ended()) {
        if (!givenUp || self->ended())
            LongShotLog::write(QStringLiteral("截图失败"));
        // The user learns why, where it would keep every frame away.
        if (const std::optional<FrameMisses::Why> why = self->miss_; why && !self->ended()) {
            if (const QString notice = self->misses_.missed(*why); !notice.isEmpty())
                Toast::show(notice, FrameMisses::kNoticeSeconds);
        }
        co_return;
    }
    self->misses_.taken();
    // Every click that came before the grab counts for what the wheel says of this frame.
    if (self->wheelMonitor_)
        self->wheelMonitor_->catchUp();
    const qint64 grabMs = self->steps_.wheel().grabMs();
    const std::optional<double> perClickBefore = self->steps_.wheel().pixelsPerClick();
    longshot::StitchInput input;
    input.grab = frame;
    input.horizontal = self->horizontal_;
    input.expected = self->steps_.wheel().expected(grabMs);
    // The frame that reaches the longest image allowed is cut there.
    input.maxHeight = self->maxLength_;
    // A frame that automatic scrolling cannot place may show the page standing still with
    // only a spinner or a caret changed: how it differs from the frame it was compared with.
    input.describeChange = self->steps_.isAuto();
    input.previewBox = self->hud_->previewBox();
    // Analysed, matched and joined on the pool, in the order of the grabs (one step at a
    // time); meanwhile an end that needs the stitcher waits for this frame.
    const std::shared_ptr<Stitcher> stitcher = self->stitcher_;
    self->stitching_ = true;
    QCoro::Task<longshot::StitchOutput> stitching = stitchOnWorker(stitcher, std::move(input));
    longshot::StitchOutput out = co_await stitching;
    if (!self)
        co_return;
    self->stitching_ = false;
    // (A new direction dropped what this frame was joined to.)
    if (self->stitcher_ == stitcher && !self->ended())
        self->stitched(out, frame, grabMs, perClickBefore);
    if (self && !self->ended()) {
        if (const std::function<void()> end = std::exchange(self->afterStitching_, {}))
            end();
    }
}

void LongShotController::stitched(longshot::StitchOutput &out, const QImage &grab, qint64 grabMs,
                                  std::optional<double> perClickBefore)
{
    longshot::WheelEvidence &wheel = steps_.wheel();
    wheel.verdict(out.result, out.placement, grabMs);
    if (const std::optional<double> perClick = wheel.pixelsPerClick();
        perClick && perClick != perClickBefore)
        LongShotLog::write(QStringLiteral("滚轮一格滚动 %1 像素").arg(qRound(*perClick)));
    LongShotLog::write(QStringLiteral("帧 %1x%2 结果 %3 总高 %4 %5")
                           .arg(out.stitched.width())
                           .arg(out.stitched.height())
                           .arg(out.result.name())
                           .arg(out.totalHeight)
                           .arg(out.debug));
    if (LongShotLog::saveFrames())
        LongShotLog::writeFrame(grab, int(++frameIndex_));
    noteStitched(out.totalHeight, out.bodyRows, out.hasFirst);
    steps_.setScale(scale());
    QPointer<LongShotController> self(this);
    apply(steps_.verdict(out.result, out.bodyRows, out.change), out);
    if (!self || ended())
        return;
    updateStatus();
    if (stitchedLength_ >= maxLength_)
        finish(LongShotEnd::MaxLength);
}

void LongShotController::apply(const longshot::StepMachine::Actions &a, longshot::StitchOutput &out)
{
    using Machine = longshot::StepMachine;
    const std::optional<longshot::FrameChange> &change = out.change;
    switch (a.fail) {
    case Machine::Fail::Keep:
        break;
    case Machine::Fail::Hide:
        hud_->hideFail();
        break;
    case Machine::Fail::ShowStitchFailed:
        hud_->showFail(L(QStringLiteral("拼接失败，请回到中断处缓慢滚动屏幕")));
        break;
    case Machine::Fail::ShowWentBack:
        hud_->showFail(L(horizontal_ ? QStringLiteral("页面往回翻了，请继续往右翻，接着往后截")
                                     : QStringLiteral("页面往回翻了，请继续往下翻，接着往后截")));
        break;
    case Machine::Fail::ShowAutoStopped:
        hud_->showFail(
            L(QStringLiteral("自动滚动已停止：滚动后对不上已拼好的部分（内容重复或空白）。"
                             "可以手动慢慢滚，或按回车完成")));
        break;
    }
    if (a.restart && out.unplaced) {
        stitcher_ = std::make_shared<Stitcher>(stitcher_->colorSpace());
        stitcher_->setMaxHeight(maxLength_);
        stitcher_->addFrame(std::move(*out.unplaced));
        noteStitched(stitcher_->totalHeight(), stitcher_->bodyRows(), stitcher_->hasFirst());
        steps_.wheel().restarted(steps_.wheel().grabMs());
        LongShotLog::write(QStringLiteral("还没开始拼，页面自己变了，换这一帧当开头"));
    }
    if (a.preview != Machine::Preview::Keep)
        hud_->showPreview(out.preview, horizontal_, a.preview == Machine::Preview::Refresh);
    if (a.clicks != 0)
        postClicks(a.clicks);
    switch (a.note) {
    case Machine::Note::None:
        break;
    case Machine::Note::Overshot:
        LongShotLog::write(QStringLiteral("自动滚过头了，往回退 %1，之后步长 %2")
                               .arg(std::abs(longshot::nominalStep(a.clicks)))
                               .arg(qint64(steps_.autoStep())));
        break;
    case Machine::Note::TurnedAround:
        LongShotLog::write(QStringLiteral("自动滚动方向反了，掉头"));
        break;
    case Machine::Note::StillButMoving:
        LongShotLog::write(QStringLiteral("页面没滚，只有一小块在变（%1 格），当作没动")
                               .arg(change ? change->changed : 0));
        break;
    case Machine::Note::GaveUp:
        LongShotLog::write(QStringLiteral("自动滚动停下：滚过去的画面对不上，再试也只是来回弹，"
                                          "退回 %1，已拼 %2 留着")
                               .arg(std::abs(longshot::nominalStep(a.clicks)))
                               .arg(stitchedLength_));
        break;
    }
    if (a.stopAuto) {
        hud_->setAuto(false);
        autoStarted_.reset();
    }
    if (a.finish)
        finish(*a.finish);
}

void LongShotController::postClicks(int clicks)
{
    // Synthetic clicks are core wheel buttons: no natural-scrolling setting turns them
    // around, so they go "towards the end" until two backward verdicts turn them.
    if (SyntheticInput *input = SyntheticInput::shared())
        input->scrollWheel(clicks, horizontal_);
}

} // namespace vistrel

// The capture-and-stitch step of the scrolling capture.

#include "capture/Capturer.h"
#include "capture/OwnWindows.h"
#include "capture/ScreenLayout.h"
#include "core/Localization.h"
#include "longshot/LongShotController.h"
#include "longshot/LongShotLog.h"
#include "longshot/LongShotMath.h"
#include "output/Toast.h"
#include "platform/InputShield.h"
#include "platform/ScreenGrabber.h"
#include "platform/SyntheticInput.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QCursor>
#include <QWidget>
#include <QtConcurrent>

#include <chrono>

namespace vistrel {

namespace {

using namespace std::chrono_literals;

constexpr auto kScrollSettle = 320ms;
constexpr auto kStableGap = 150ms;
constexpr int kStableExtraCaptures = 6;
constexpr qint64 kAutoLimitMs = 120 * 1000;
constexpr int kMaxLength = 60000;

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
    QFuture<QImage> grabbed = QtConcurrent::run([pixels] {
        ScreenGrabber *grabber = ScreenGrabber::shared();
        QString why;
        return grabber ? grabber->grab(pixels, false, &why) : QImage();
    });
    QImage image = co_await grabbed;
    co_return image;
}

// A rectangle of Qt's global points in desktop pixels, by the screen that holds its centre.
QRect toPixels(const QRect &points, const QList<ScreenArea> &screens)
{
    for (const ScreenArea &a : screens) {
        if (!a.logical.contains(points.center()))
            continue;
        const qreal s = a.scale();
        return QRect(a.native.x() + qRound((points.x() - a.logical.x()) * s),
                     a.native.y() + qRound((points.y() - a.logical.y()) * s),
                     qRound(points.width() * s), qRound(points.height() * s));
    }
    return points;
}

// The parts of the windows that take clicks, in desktop pixels.
QList<QRect> inputAreas(const QList<QWidget *> &windows)
{
    QList<QRect> areas;
    const QList<ScreenArea> screens = ScreenLayout::current().screens();
    for (const QWidget *w : windows) {
        if (w->windowFlags().testFlag(Qt::WindowTransparentForInput))
            continue;
        areas.append(toPixels(OwnWindows::area(w).boundingRect(), screens));
    }
    return areas;
}

} // namespace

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
        if (!w->windowFlags().testFlag(Qt::WindowTransparentForInput) &&
            OwnWindows::area(w).contains(pointer))
            return true;
    }
    return false;
}

QCoro::Task<QImage> LongShotController::captureFrame(QPointer<LongShotController> self)
{
    if (!self || !ScreenGrabber::shared())
        co_return QImage();
    // What of ours stands over the region leaves the screen for the grab; a click meant for
    // it meanwhile is swallowed rather than falling through to the page.
    const QList<QWidget *> over = self->windowsOverRegion();
    std::unique_ptr<InputShield> shield = InputShield::cover(inputAreas(over));
    QList<QPointer<QWidget>> hidden;
    for (QWidget *w : over) {
        w->hide();
        hidden.append(w);
    }
    self->hiddenForGrab_ = hidden;
    if (!hidden.isEmpty()) {
        QCoro::Task<> gone = Capturer::waitUntilOffScreen(hidden);
        co_await gone;
    }
    QImage image;
    if (self) {
        QCoro::Task<QImage> grabbed = grabOnWorker(self->pixels_);
        image = co_await grabbed;
    }
    // Back on every way out, also when the capture ended or went away meanwhile: what it
    // closed has left the registry, everything else of ours returns as it was.
    OwnWindows::restore(hidden);
    shield.reset();
    if (self)
        self->hiddenForGrab_.clear();
    co_return image;
}

QCoro::Task<QImage> LongShotController::captureStable(QPointer<LongShotController> self)
{
    QCoro::Task<QImage> first = captureFrame(self);
    QImage prev = co_await first;
    for (int n = 0;; ++n) {
        co_await QCoro::sleepFor(kStableGap);
        if (!self)
            co_return prev;
        QCoro::Task<QImage> next = captureFrame(self);
        QImage cur = co_await next;
        if (cur.isNull())
            co_return prev;
        if (n == kStableExtraCaptures - 1 || (!prev.isNull() && Stitcher::nearlySame(prev, cur)))
            co_return cur;
        prev = cur;
    }
}

QCoro::Task<> LongShotController::tick(QPointer<LongShotController> self)
{
    if (!self)
        co_return;
    BusyGuard guard{self, &self->busy_};
    // A click meant for a window of ours over the region must find it on the screen: no
    // grab (which takes it off the screen for a moment) while the pointer rests on one.
    const bool onOwn = self->pointerOnOwnControl();
    if (onOwn && !self->pointerOnOwn_)
        LongShotLog::write(QStringLiteral("鼠标停在自己的窗口上，暂停截图"));
    self->pointerOnOwn_ = onOwn;
    QImage frame;
    if (self->auto_ && self->stitcher_->hasFirst()) {
        if (self->autoStarted_ && self->autoStarted_->elapsed() > kAutoLimitMs) {
            self->finish();
            co_return;
        }
        // Automatic scrolling waits while the pointer is elsewhere, or over a window of ours
        // (the wheel would turn there, not in the page, and the page would seem to end).
        if (onOwn || !self->pointerOnFreePart())
            co_return;
        if (!self->recovering_) {
            const int step = longshot::roundHalfAway(self->autoStep_) * self->scrollSign();
            self->lastStep_ = self->postScroll(step);
        }
        co_await QCoro::sleepFor(kScrollSettle);
        if (!self)
            co_return;
        QCoro::Task<QImage> captured = self->auto_ ? captureStable(self) : captureFrame(self);
        frame = co_await captured;
    } else if (onOwn) {
        co_return;
    } else if (self->auto_) {
        QCoro::Task<QImage> captured = captureStable(self);
        frame = co_await captured;
    } else {
        QCoro::Task<QImage> captured = captureFrame(self);
        frame = co_await captured;
    }
    if (!self)
        co_return;
    if (frame.isNull() || self->finished_) {
        LongShotLog::write(QStringLiteral("截图失败"));
        co_return;
    }
    QImage stitched = frame;
    if (self->horizontal_) {
        stitched = Stitcher::transpose(frame, self->stitcher_->colorSpace());
        if (stitched.isNull())
            stitched = frame;
    }
    const Stitcher::Result r = self->stitcher_->add(stitched);
    LongShotLog::write(QStringLiteral("帧 %1x%2 结果 %3 总高 %4 %5")
                           .arg(stitched.width())
                           .arg(stitched.height())
                           .arg(r.name())
                           .arg(self->stitcher_->totalHeight())
                           .arg(self->stitcher_->lastDebug()));
    if (LongShotLog::saveFrames())
        LongShotLog::writeFrame(frame, int(++self->frameIndex_));
    self->handle(r, stitched);
    if (!self || self->finished_)
        co_return;
    self->updateStatus();
    if (self->stitcher_->totalHeight() >= kMaxLength) {
        Toast::show(L(QStringLiteral("已达到最大长度")));
        self->finish();
    }
}

void LongShotController::handle(const Stitcher::Result &r, const QImage &stitched)
{
    using Kind = Stitcher::Result::Kind;
    const QString failText = L(QStringLiteral("拼接失败，请回到中断处缓慢滚动屏幕"));
    switch (r.kind) {
    case Kind::Appended:
        if (recovering_) {
            recovering_ = false;
            lastStep_ = 0;
        }
        calibrate(r.rows);
        unchangedCount_ = 0;
        noMatchCount_ = 0;
        showFail(false, failText);
        updatePreview(false);
        break;
    case Kind::First:
        updatePreview(true);
        break;
    case Kind::Unchanged:
        if (recovering_) {
            recovering_ = false;
            break;
        }
        ++unchangedCount_;
        showFail(false, failText);
        // The end of the page: the wheel no longer moves anything.
        if (auto_ && unchangedCount_ > 2)
            finish();
        break;
    case Kind::NoMatch: {
        const qint64 c = ++noMatchCount_;
        if (stitcher_->bodyRows() != 0) {
            if (auto_)
                overshoot();
            else if (c >= 3)
                showFail(true, failText);
        } else if (!auto_) {
            if (c >= 2)
                restartWith(stitched);
        } else if (lastStep_ == 0 && c >= 2) {
            restartWith(stitched);
        } else {
            overshoot();
        }
        break;
    }
    case Kind::Backward:
        if (auto_) {
            if (recovering_) {
                recovering_ = false;
            } else if (++backwardCount_ >= 2) {
                scrollSign_ = -scrollSign();
                backwardCount_ = 0;
                lastStep_ = 0;
                LongShotLog::write(QStringLiteral("自动滚动方向反了，掉头"));
            }
        } else {
            showFail(true,
                     L(horizontal_ ? QStringLiteral("页面往回翻了，请继续往右翻，接着往后截")
                                   : QStringLiteral("页面往回翻了，请继续往下翻，接着往后截")));
        }
        break;
    case Kind::SizeChanged:
        break;
    }
}

void LongShotController::restartWith(const QImage &stitched)
{
    stitcher_ = std::make_unique<Stitcher>(stitcher_->colorSpace());
    stitcher_->add(stitched);
    noMatchCount_ = 0;
    LongShotLog::write(QStringLiteral("还没开始拼，页面自己变了，换这一帧当开头"));
    updatePreview(true);
}

void LongShotController::calibrate(int appendedPx)
{
    if (!auto_ || lastStep_ == 0)
        return;
    const qreal length = horizontal_ ? rect_.width() : rect_.height();
    if (const std::optional<double> step =
            longshot::calibratedStep(appendedPx, lastStep_, length, scale()))
        autoStep_ = *step;
}

void LongShotController::overshoot()
{
    if (!auto_)
        return;
    if (!recovering_) {
        recovering_ = true;
        const longshot::Overshoot o = longshot::overshootCorrection(autoStep_, scrollSign());
        backStep_ = o.backStep;
        autoStep_ = o.autoStep;
    }
    const int posted = postScroll(backStep_);
    lastStep_ = 0;
    LongShotLog::write(QStringLiteral("自动滚过头了，往回退 %1，之后步长 %2")
                           .arg(std::abs(posted))
                           .arg(qint64(autoStep_)));
}

int LongShotController::postScroll(int step)
{
    const int clicks = longshot::clicksFor(step);
    if (SyntheticInput *input = SyntheticInput::shared())
        input->scrollWheel(clicks, horizontal_);
    return longshot::nominalStep(clicks);
}

int LongShotController::scrollSign()
{
    // Synthetic clicks are core wheel buttons: no natural-scrolling setting turns them
    // around, so the first guess is always "towards the end"; two backward results flip it.
    if (!scrollSign_)
        scrollSign_ = 1;
    return *scrollSign_;
}

} // namespace vistrel

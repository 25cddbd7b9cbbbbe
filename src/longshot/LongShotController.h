#pragma once

#include "longshot/FrameMisses.h"
#include "longshot/LongShotEnd.h"
#include "longshot/StepMachine.h"
#include "longshot/StitchWork.h"
#include "longshot/Stitcher.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

namespace vistrel {

class LongShotHud;
class RepaintWatch;
class WheelMonitor;

// One scrolling capture: a region of one screen captured again and again while its content
// scrolls (by the user's wheel, or by synthetic wheel clicks in automatic mode), the
// frames stitched into one tall (or, horizontally, wide) image. While it runs, a dashed
// ring outside the region, a toolbar and a preview stand beside the region; Escape and
// Return are taken system-wide to cancel and finish. A 0.12 s timer starts at most one
// capture-and-stitch step at a time; the grab and the stitching run on the work pool, the
// rest on the main thread.
class LongShotController : public QObject {
    Q_OBJECT
public:
    // The running scrolling capture, or null when none runs.
    static LongShotController *current();

    // Whether scrolling capture can be started here (an X server whose screen can be
    // grabbed); otherwise the overlay keeps its button disabled and refuses the intent.
    static bool isAvailable();

    // Starts a scrolling capture of `rect`, in points of `screen` relative to its frame
    // (origin bottom left). Does nothing while one runs. Main thread.
    //
    // `leaving`: windows of ours on the screen now that the caller hides right after this
    // call (the overlay the capture was chosen in): the first frame waits until the screen
    // shows nothing of them over the region any more.
    static void start(QScreen *screen, const QRectF &rect, const QList<QWidget *> &leaving = {});

    // How long automatic scrolling may run and how long the stitched image may grow; the
    // captures started from now on keep them (tests shorten them).
    struct Limits {
        qint64 autoMs = longshot::StepMachine::kAutoLimitMs;
        int maxLength = 60000;
    };
    static void setLimits(const Limits &limits);

    // For quitting: a capture that the user asked to end with its image (finish, save,
    // share) ends so first, its image copied or its file written; `done` is called once no
    // such end is under way any more, or after `timeoutMs`. A capture still running without
    // such a request is cancelled. Main thread.
    static void finishForQuit(std::function<void()> done, int timeoutMs);

    ~LongShotController() override;

    // Toolbar actions.
    void toggleAuto();
    void finishAction() { finish(); }
    void cancelAction() { teardown(); }
    void saveAction();
    void shareAction();

    // Ends with the result on the clipboard and in a result window, whose confirmation says
    // why the capture ended where it ended by itself. While a frame is being stitched, the
    // end (as a save's and a share's) comes once that frame has its place. The image is then
    // put together on the work pool, the capture standing (no more frames) until it is
    // there.
    void finish(LongShotEnd end = LongShotEnd::Finished);
    // Ends the capture without a result, also while its image is being put together.
    void teardown();

    // The region in desktop pixels (X root coordinates) and in Qt's global points.
    QRect regionPixels() const { return pixels_; }
    QRect regionPoints() const { return points_; }

Q_SIGNALS:
    // Our windows over the region are off the screen and a grab of the region starts now.
    void grabbing();

private:
    struct GrabCover;

    LongShotController(QScreen *screen, const QRect &rect);

    void begin();
    void chooseDirection(bool horizontal);
    void updateStatus();
    void logOwnWindows();
    void logScroll(int dx, int dy);
    void startStepIfIdle();
    // No more steps or ends: the capture has ended, or its image is being put together.
    bool ended() const { return finished_ || assembling_; }
    // Notes that the user asked for an end with the image (a quit waits for it).
    void askEnd();
    // Puts what was stitched together on the work pool (transposed back for a horizontal
    // capture; with the result window's scaled copy when `forWindow`), then ends the capture
    // and hands the image to `use` on the main thread, with the note of the end asked for
    // (to keep while a save that follows is written). Nothing comes after a cancel
    // meanwhile. When nothing was captured, the toast "没有截到内容" (and why) instead.
    void assemble(bool forWindow,
                  std::function<void(longshot::FinishedImage &, std::shared_ptr<void>)> use);
    void tellNothingCaptured() const;
    qreal scale() const;
    // What our windows cover of the screen, those hidden for a grab included.
    QRegion ownWindowsArea() const;
    // The pointer is over the region where no window of ours stands: a wheel turned there
    // reaches the page.
    bool pointerOnFreePart() const;
    // The pointer rests on a window of ours over the region that takes clicks (the
    // toolbar, a pin): a click may come, so it stays on the screen.
    bool pointerOnOwnControl() const;

    // The step (LongShotStep.cpp). Each holds the controller weakly: the capture can end,
    // and the controller go away, while a step waits.
    static QCoro::Task<> tick(QPointer<LongShotController> self);
    static QCoro::Task<QImage> captureFrame(QPointer<LongShotController> self);
    static QCoro::Task<QImage> captureStable(QPointer<LongShotController> self);
    // Takes what the pool made of a grab: the wheel's account, the log, the verdict.
    void stitched(longshot::StitchOutput &out, const QImage &grab, qint64 grabMs,
                  std::optional<double> perClickBefore);
    // Carries out what the verdict on a frame leads to.
    void apply(const longshot::StepMachine::Actions &actions, longshot::StitchOutput &out);
    // What the stitcher holds, as the last step left it (read here while the pool may hold
    // the stitcher).
    void noteStitched(int length, int bodyRows, bool hasFirst);
    // Runs `end` now, or once the frame being stitched has its place.
    bool deferWhileStitching(std::function<void()> end);
    // Posts that many synthetic wheel clicks along the capture's direction.
    void postClicks(int clicks);
    // Our windows over the region, which must leave the screen around a grab.
    QList<QWidget *> windowsOverRegion() const;
    // After a grab: no window of ours can be in it (none came back, none appeared, none
    // moved over the region since the windows over it were hidden).
    bool keptOffFrame(RepaintWatch *watch, quint64 shownBefore,
                      const QList<QPointer<QWidget>> &hidden) const;
    // Ours, off the screen for the grab in flight.
    QList<QPointer<QWidget>> hiddenForGrab() const;
    // Ordinary windows of ours that stand over the region (an earlier capture's result
    // window) step aside for the whole capture, so that the pointer, the wheel and the
    // frames meet the page; they come back at its end. Floating ones stay.
    static bool stepsAside(const QWidget *window);
    QList<QWidget *> toSetAside() const;
    void setAside(const QList<QWidget *> &windows);
    // Whether the X server shows every one of them (a window manager may still be about to
    // map one that was just shown: hidden now, it could appear after all).
    static bool placedByServer(const QList<QWidget *> &windows);
    // The grab in flight: what it took off the screen, and the shield in its place.
    std::weak_ptr<GrabCover> cover_;
    QList<QPointer<QWidget>> setAside_;
    bool asideChecked_ = false;
    // Since when a window of ours over the region has waited for the server to show it.
    QElapsedTimer unplaced_;
    // Windows of ours gone from over the region before the first grab (the overlay the
    // capture was chosen in, those set aside): no grab until the server has shown them gone
    // and the page drawn again where they stood. The watch follows that where the server can
    // report repaints; `notRedrawn` is the log's line while it has not.
    struct PageWait {
        std::shared_ptr<RepaintWatch> watch;
        QList<QPointer<QWidget>> windows;
        QString notRedrawn;
    };
    std::vector<PageWait> pageWaits_;
    // A grab of this step was given up because the pointer came to a window of ours.
    bool grabGivenUp_ = false;
    // Why this step's capture took no frame, and the account of such steps.
    std::optional<FrameMisses::Why> miss_;
    FrameMisses misses_;
    bool pointerOnOwn_ = false;

    QPointer<QScreen> screen_;
    QRect rect_;   // points relative to the screen, origin bottom left, integral
    QRect points_; // Qt global points (top left origin)
    QRect pixels_; // desktop pixels
    // Held by the pool too while it stitches a frame; meanwhile nothing here touches it.
    std::shared_ptr<Stitcher> stitcher_;
    bool stitching_ = false;
    // An end asked for while a frame was being stitched.
    std::function<void()> afterStitching_;
    int stitchedLength_ = 0;
    int bodyRows_ = 0;
    bool hasFirst_ = false;
    longshot::StepMachine steps_;
    bool horizontal_ = false;
    LongShotHud *hud_ = nullptr;

    QTimer *timer_ = nullptr;
    bool busy_ = false;
    bool finished_ = false;
    bool assembling_ = false;
    // Held from the user's finish, save or share until its image is copied, shown or written.
    std::shared_ptr<void> endAsked_;
    std::vector<quint32> keyIDs_;
    qint64 frameIndex_ = 0;
    std::optional<QElapsedTimer> autoStarted_;
    std::unique_ptr<WheelMonitor> wheelMonitor_;
    qint64 scrollLogged_ = 0;
    int maxLength_ = 0;
};

} // namespace vistrel

/*
 * Grabs the screens on a pool thread while the main thread keeps its event loop, then gives each
 * picture its screen back. A full capture notes the targets, hides our own windows, waits for them
 * to go, grabs, and puts the windows back before it looks at the outcome, so a failed grab
 * restores them too. Both waits are coroutines that poll between short sleeps, one asking the
 * window list and the other a repaint watch.
 */
#include "capture/Capturer.h"

#include "capture/OwnWindows.h"
#include "capture/ScreenLayout.h"
#include "capture/WindowRects.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "platform/DesktopSession.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowList.h"

#include <QColorSpace>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>
#include <QtConcurrent>

#include <chrono>

#include <unistd.h>

namespace vistrel {

namespace {

using namespace std::chrono_literals;

// How long we give hidden windows to leave the screen (a window manager unmaps the frame
// after its client), and then the windows beneath to repaint what they uncovered.
constexpr int kHidePolls = 60;
// With 60 polls this allows the hidden windows about 300 ms before the wait goes on regardless.
constexpr auto kHidePoll = 5ms;
constexpr auto kRepaintFrame = 20ms;

AppError noDisplay()
{
    return AppError::vistrel(AppError::displayNotFound, L(QStringLiteral("没有可以截取的屏幕")));
}

} // namespace

// Gives no sign of whether the windows really went: when the polls run out it continues as if they
// had. Callers that must know use waitUntilUncovered() with a watch.
QCoro::Task<> Capturer::waitUntilOffScreen(const QList<QPointer<QWidget>> &hidden)
{
    WindowList *list = WindowList::shared();
    QList<quint32> ids;
    for (const QPointer<QWidget> &w : hidden) {
        // internalWinId() is 0 for a widget without a native window, whereas winId() would create
        // one just to answer. A widget deleted since it was hidden is a null QPointer and is
        // skipped as well.
        if (w && w->internalWinId())
            ids.append(quint32(w->internalWinId()));
    }
    DesktopSession::flushToolkit();
    if (list && !ids.isEmpty()) {
        for (int i = 0; i < kHidePolls && !list->allHidden(ids); ++i)
            co_await QCoro::sleepFor(kHidePoll);
    }
    // Slept in every case, also when there is no window list or no id to poll for; it is then the
    // whole wait.
    co_await QCoro::sleepFor(kRepaintFrame);
}

QList<RepaintWatch::Window> Capturer::watched(const QList<QWidget *> &windows)
{
    const ScreenLayout layout = ScreenLayout::current();
    QList<RepaintWatch::Window> list;
    for (const QWidget *w : windows) {
        if (!w || !w->internalWinId())
            continue;
        RepaintWatch::Window watched;
        watched.id = quint32(w->internalWinId());
        // A shaped window covers its shape only; the server knows the rest exactly.
        if (!w->mask().isEmpty()) {
            // Converted one rectangle at a time and united, as the shape is wanted in desktop
            // pixels while the widget's area is in Qt's points.
            for (const QRect &r : OwnWindows::area(w))
                watched.shape += layout.qtToPixels(r);
        }
        list.append(watched);
    }
    return list;
}

// The watch is a plain pointer, read again after each sleep, so it has to outlive the task.
QCoro::Task<bool> Capturer::waitUntilUncovered(RepaintWatch *watch,
                                               const QList<QPointer<QWidget>> &hidden)
{
    if (!watch) {
        co_await waitUntilOffScreen(hidden);
        co_return true;
    }
    DesktopSession::flushToolkit();
    QElapsedTimer waited;
    waited.start();
    // The watch is asked before the clock: if the last sleep runs past the limit but the windows
    // are gone by then, the answer is still true.
    while (!watch->uncovered()) {
        if (waited.elapsed() >= kUncoverLimitMs)
            co_return false;
        co_await QCoro::sleepFor(kHidePoll);
    }
    co_return true;
}

// A null screen means the primary one; 0 comes back when there is no screen at all.
quint32 Capturer::displayID(const QScreen *screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? DesktopSession::displayId(screen->name()) : 0;
}

QList<CaptureTarget> Capturer::currentTargets()
{
    QList<CaptureTarget> targets;
    for (QScreen *screen : QGuiApplication::screens())
        targets.append({screen, displayID(screen), ScreenLayout::areaOf(screen).native});
    return targets;
}

QString Capturer::formatLine(const QImage &image)
{
    const QString space =
        image.colorSpace().isValid() && !image.colorSpace().description().isEmpty()
            ? image.colorSpace().description()
            : QStringLiteral("无");
    const QPixelFormat format = image.pixelFormat();
    const bool floating = format.typeInterpretation() == QPixelFormat::FloatingPoint;
    // The red channel speaks for the others, so a 32-bit RGB picture logs 8 bits per channel; a
    // format that reports no channels logs its whole depth.
    const int perChannel = format.channelCount() > 0 ? format.redSize() : image.depth();
    // The last two values go in through one arg() call, so a percent sign in a colour space's
    // description cannot be taken for a place marker.
    return QStringLiteral("截图格式：%1x%2 %3位/通道 %4位/像素 色彩 %5 浮点 %6")
        .arg(image.width())
        .arg(image.height())
        .arg(perChannel)
        .arg(image.depth())
        .arg(space, floating ? QStringLiteral("true") : QStringLiteral("false"));
}

Capturer::Grabbed Capturer::grabTargets(ScreenGrabber *grabber, const QList<CaptureTarget> &targets,
                                        bool withCursor)
{
    Grabbed result;
    if (!grabber || targets.isEmpty()) {
        result.error = noDisplay();
        return result;
    }
    for (const CaptureTarget &target : targets) {
        QString why;
        QImage image = grabber->grab(target.native, withCursor, &why);
        // One failed screen drops the pictures already taken. captureAll() pairs pictures with
        // targets by index, so a list with a gap would put pictures on the wrong screens.
        if (image.isNull()) {
            result.images.clear();
            result.error = AppError{QStringLiteral("X11"), 0, why};
            return result;
        }
        // The server hands out the display's pixels as they are; sRGB is what every
        // program on this desktop assumes of them.
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
        PerfMonitor::log(formatLine(image));
        result.images.append(image);
    }
    return result;
}

QCoro::Task<CaptureResult> Capturer::captureAll()
{
    // Screens and preference are read here, before the first wait. The worker gets copies and
    // grabs by the native rectangles, without touching a QScreen.
    const QList<CaptureTarget> targets = currentTargets();
    const bool withCursor = Prefs::showCursor();
    const QList<QPointer<QWidget>> hidden = OwnWindows::hideForCapture();
    if (!hidden.isEmpty())
        co_await waitUntilOffScreen(hidden);

    ScreenGrabber *grabber = ScreenGrabber::shared();
    // Named, not a temporary inside the co_await expression: GCC 12 destroys such
    // temporaries twice.
    QFuture<Grabbed> grabbing = QtConcurrent::run(workPool(), [grabber, targets, withCursor] {
        return grabTargets(grabber, targets, withCursor);
    });
    Grabbed grabbed = co_await grabbing;
    OwnWindows::restore(hidden);

    CaptureResult result;
    if (grabbed.error) {
        result.error = grabbed.error;
        co_return result;
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        // A screen unplugged while we grabbed it has nothing left to show the shot on.
        if (targets[i].screen)
            result.shots.append(
                ScreenShot(targets[i].screen, targets[i].displayID, grabbed.images[i]));
    }
    // Each grab worked but all the screens went away meanwhile; this is reported as an error, so a
    // result without one has at least one shot.
    if (result.shots.isEmpty())
        result.error = noDisplay();
    co_return result;
}

QList<QRectF> Capturer::windowRects()
{
    WindowList *list = WindowList::shared();
    if (!list)
        return {};
    QSet<quint32> ownIds;
    for (const QWindow *window : QGuiApplication::allWindows()) {
        // Tested first because winId() would create a native window for one that has none yet.
        if (window->handle())
            ownIds.insert(quint32(window->winId()));
    }
    return selectWindowRects(list->windowsFrontToBack(), ScreenLayout::current(), getpid(), ownIds);
}

} // namespace vistrel

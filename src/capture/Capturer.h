#pragma once

#include "capture/ScreenShot.h"
#include "core/AppError.h"
#include "platform/RepaintWatch.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace vistrel {

class ScreenGrabber;

struct CaptureResult {
    QList<ScreenShot> shots;
    std::optional<AppError> error;

    bool ok() const { return !error.has_value(); }
};

// One screen to capture: where it lies among the desktop's pixels.
struct CaptureTarget {
    QPointer<QScreen> screen;
    quint32 displayID = 0;
    QRect native;
};

// Still pictures of every screen, the other programs' windows and display identifiers.
class Capturer {
public:
    // One ScreenShot per screen in Qt's order (primary first), each the whole screen in
    // native pixels; the pointer drawn in when "showCursor" is on. Our own enrolled
    // windows (OwnWindows) are taken off the screen first and put back after. The grab
    // runs on a worker thread; the caller awaits the result on the main thread. Fails
    // (domain "Vistrel", code 1) when no screen can be captured, or with the grab's error.
    static QCoro::Task<CaptureResult> captureAll();

    // Waits until the hidden windows have left the screen and what they uncovered has had a
    // moment to repaint, so the next grab shows the desktop without them.
    static QCoro::Task<> waitUntilOffScreen(const QList<QPointer<QWidget>> &hidden);

    // The windows as the server's repaint watch follows them: their ids and what they cover
    // (their shape where they have one), in desktop pixels. Windows not yet created are left
    // out (they are not on the screen).
    static QList<RepaintWatch::Window> watched(const QList<QWidget *> &windows);
    // Waits until the watch, started before the windows were hidden, finds them gone and
    // everything they covered of its area drawn again by what lies beneath. False when that
    // has not happened within kUncoverLimitMs: a grab now could show them. Without a watch
    // (no extension), waits as waitUntilOffScreen() does and answers true.
    static QCoro::Task<bool> waitUntilUncovered(RepaintWatch *watch,
                                                const QList<QPointer<QWidget>> &hidden);
    static constexpr int kUncoverLimitMs = 1500;

    // Other programs' visible windows, front to back, in global points (origin bottom
    // left of the primary screen). Empty when the window system gives no list.
    static QList<QRectF> windowRects();

    // The stable 32-bit identifier of a screen's display.
    static quint32 displayID(const QScreen *screen);

    // The screens as capture targets, in Qt's order.
    static QList<CaptureTarget> currentTargets();

    // Grabs the targets one after another (any thread). On a failure nothing is returned
    // but the error.
    struct Grabbed {
        QList<QImage> images;
        std::optional<AppError> error;
    };
    static Grabbed grabTargets(ScreenGrabber *grabber, const QList<CaptureTarget> &targets,
                               bool withCursor);

    // The log line that records what a capture delivered.
    static QString formatLine(const QImage &image);
};

} // namespace vistrel

#include "overlay/CaptureSession.h"

#include "capture/Capturer.h"
#include "capture/Permission.h"
#include "capture/ScreenLayout.h"
#include "core/Background.h"
#include "core/CarbonKeys.h"
#include "core/Coroutines.h"
#include "core/HotKeys.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "longshot/LongShotController.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWarmUp.h"
#include "overlay/OverlayWindow.h"
#include "overlay/Presentation.h"
#include "platform/KeyboardMap.h"
#include "record/ScreenRecorder.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace vistrel {

namespace {

CaptureSession *g_current = nullptr;

// How long a finish may take before the overlay says it is busy.
constexpr int kBusyToastDelayMs = 300;

// How long a hotkey pressed while the overlay closes waits for the overlay windows to go.
constexpr int kOverlayGoneWaitMs = 1000;

// The action whose global hotkey the key press is: while the overlay holds the keyboard, the
// hotkeys reach it as plain keys. The key counts by its place in the first layout, as the
// hotkeys were recorded.
QString hotKeyActionOf(const QKeyEvent &event)
{
    std::optional<KeyKeysyms> keysyms = keysymsOfKeycode(event.nativeScanCode());
    const quint32 keysym = keysyms ? keysyms->base : event.nativeVirtualKey();
    const std::optional<qint64> code = keysym ? carbonKeyForKeysym(keysym) : std::nullopt;
    if (!code)
        return {};
    return HotKeys::actionWithShortcut(*code, HotKeys::carbonModifiers(event.modifiers()));
}

// Hands the hotkey on once the windows are off the screen, so that its capture never shows
// them; a window that stays (a slow server) is waited for a moment only.
void announceOnceGone(const QList<QPointer<OverlayWindow>> &windows, const QString &action,
                      int waitedMs = 0)
{
    const bool shown = std::any_of(windows.cbegin(), windows.cend(), [](const auto &window) {
        return window && window->windowHandle() && window->windowHandle()->isExposed();
    });
    if (shown && waitedMs < kOverlayGoneWaitMs) {
        constexpr int stepMs = 10;
        QTimer::singleShot(stepMs, CaptureSession::events(), [windows, action, waitedMs] {
            announceOnceGone(windows, action, waitedMs + stepMs);
        });
        return;
    }
    PerfMonitor::log(QStringLiteral("截图界面关闭时按下的快捷键：") + action);
    Q_EMIT CaptureSession::events()->hotKeyWhileClosing(action);
}

// The screen under the pointer, else the primary one.
QScreen *screenUnderPointer()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

// The pointer in global points with the origin at the bottom left of the primary screen.
QPointF pointerGlobal(const ScreenLayout &layout)
{
    return layout.flip(QRectF(QPointF(QCursor::pos()), QSizeF(0, 0))).topLeft();
}

// The window under the pointer when it reaches past the pointer's screen (`own`, global
// points with the origin at the bottom left): the whole of it as far as the screens show
// it, with the part the pointer's view selects for it.
std::optional<OverlayView::WindowAcross> windowAcross(const QList<QRectF> &windowRects,
                                                      QPointF mouse, const QRectF &own,
                                                      const QList<ScreenShot> &shots,
                                                      const ScreenLayout &layout)
{
    const std::optional<QRectF> window = overlay::windowAt(windowRects, mouse);
    if (!window || own.contains(*window))
        return std::nullopt;
    const QList<QRectF> local = overlay::windowRectsOnDisplay({*window}, own);
    if (local.isEmpty())
        return std::nullopt;
    QRectF desktop;
    for (const ScreenShot &shot : shots)
        desktop |= QRectF(shot.frame);
    const QRectF whole = overlay::integralRect(layout.flip(*window).intersected(desktop));
    return OverlayView::WindowAcross{overlay::integralRect(local.first()), whole, shots};
}

} // namespace

CaptureEvents *CaptureSession::events()
{
    // Lives as long as the process; nothing to tear down at exit.
    static auto *events = new CaptureEvents;
    return events;
}

CaptureSession::CaptureSession(CaptureIntent intent, SessionServices services)
    : intent_(intent), services_(std::make_shared<SessionServices>(std::move(services)))
{
}

CaptureSession *CaptureSession::current()
{
    return g_current;
}

void CaptureSession::prepare()
{
    OverlayWindow::prepareAll();
    OverlayWarmUp::start();
}

bool CaptureSession::supports(CaptureIntent intent, const HandOffs &handoffs)
{
    switch (intent) {
    case CaptureIntent::ocr:
        return bool(handoffs.recognize);
    case CaptureIntent::translate:
        return bool(handoffs.translate);
    case CaptureIntent::shell:
        return bool(handoffs.shell);
    case CaptureIntent::longShot:
        return LongShotController::isAvailable();
    case CaptureIntent::record:
        return ScreenRecorder::isAvailable();
    case CaptureIntent::normal:
    case CaptureIntent::windowUnderMouse:
        break;
    }
    return true;
}

void CaptureSession::begin(CaptureSession *session)
{
    g_current = session;
    Q_EMIT events()->started();
}

void CaptureSession::start(CaptureIntent intent, Preselect preselect, std::optional<Board> board,
                           SessionServices services)
{
    if (g_current || LongShotController::current())
        return;
    if (!supports(intent, services.handOffs)) {
        PerfMonitor::log(QStringLiteral("这个截图用途还不可用，忽略"));
        return;
    }
    if (!Permission::ensureScreenCapture())
        return;
    auto *session = new CaptureSession(intent, std::move(services));
    session->board_ = board;
    begin(session);

    const QList<QRectF> windowRects = Capturer::windowRects();
    launch(Capturer::captureAll(), session,
           [session, windowRects, preselect](const CaptureResult &result) {
               if (!result.ok()) {
                   session->fail(LF(QStringLiteral("截图失败：%@"), {result.error->description}));
                   return;
               }
               session->present(result.shots, windowRects, preselect);
           });
}

void CaptureSession::startBoard(Board board, SessionServices services)
{
    if (board == Board::screen) {
        start(CaptureIntent::normal, Preselect::fullScreenUnderMouse(), Board::screen,
              std::move(services));
        return;
    }
    if (g_current || LongShotController::current())
        return;
    QScreen *screen = screenUnderPointer();
    if (!screen)
        return;
    const QImage canvas =
        makeBoardCanvas(board, QSizeF(screen->geometry().size()), screen->devicePixelRatio());
    if (canvas.isNull())
        return;
    auto *session = new CaptureSession(CaptureIntent::normal, std::move(services));
    session->board_ = board;
    begin(session);
    const ScreenShot shot(screen, Capturer::displayID(screen), canvas);
    const QRectF frame = ScreenLayout::current().flip(QRectF(screen->geometry()));
    session->present({shot}, {}, Preselect::ofRect(frame));
}

void CaptureSession::startEditing(const QImage &image, SessionServices services)
{
    if (g_current || LongShotController::current() || image.isNull())
        return;
    QScreen *screen = screenUnderPointer();
    if (!screen)
        return;
    const qreal scale = screen->devicePixelRatio();
    const std::optional<OpenedImageLayout> layout =
        openedImageLayout(QSizeF(screen->geometry().size()), scale, image.size());
    if (!layout)
        return;
    // The view shows the image fitted to the screen, and that dimmed, both made on the pool:
    // a large image takes long to scale down. (Dropped when the screen goes meanwhile.)
    struct Canvas {
        QImage plain;
        QImage dimmed;
    };
    runThen(
        screen,
        [image, layout = *layout, scale] {
            QImage plain = makeOpenedImageCanvas(image, layout, scale);
            QImage dimmed = OverlayView::dimmed(plain);
            return Canvas{std::move(plain), std::move(dimmed)};
        },
        [screen, image, layout = *layout, services = std::move(services)](Canvas canvas) mutable {
            // Another capture may have begun meanwhile.
            if (canvas.plain.isNull() || g_current || LongShotController::current()) {
                releaseOnPool(std::move(image));
                releaseOnPool(std::move(canvas));
                return;
            }
            auto *session = new CaptureSession(CaptureIntent::normal, std::move(services));
            // What is finished is made from the image itself.
            session->opened_ = PlacedImage{std::move(image), layout.imageRect};
            session->openedDimmed_ = std::move(canvas.dimmed);
            begin(session);
            const ScreenShot shot(screen, Capturer::displayID(screen), std::move(canvas.plain));
            const QRectF frame = ScreenLayout::current().flip(QRectF(screen->geometry()));
            // The image is selected at once; once the selection is cleared, hovering it
            // highlights it as if it were a window.
            const QRectF placed = layout.imageRect.translated(frame.topLeft());
            session->present({shot}, {placed}, Preselect::ofRect(placed));
        });
}

void CaptureSession::fail(const QString &message)
{
    if (g_current == this)
        g_current = nullptr;
    ended_ = true;
    Toast::show(message, 3);
    Q_EMIT events()->ended();
    deleteLater();
}

void CaptureSession::present(const QList<ScreenShot> &shots, const QList<QRectF> &windowRects,
                             const Preselect &preselect)
{
    const ScreenLayout layout = ScreenLayout::current();
    PresentationInput input;
    input.mouse = pointerGlobal(layout);
    input.preselect = preselect;
    input.lastRegion = services_->prefs.lastRegion;
    input.presetWidth = services_->prefs.presetWidth;
    input.presetHeight = services_->prefs.presetHeight;
    QList<ScreenShot> usable;
    for (const ScreenShot &shot : shots) {
        // A screen unplugged meanwhile has nothing to show its overlay on.
        if (!shot.screen || shot.image.isNull())
            continue;
        usable.append(shot);
        input.displays.append({layout.flip(QRectF(shot.frame)), shot.scale(), shot.displayID});
    }
    if (usable.isEmpty()) {
        // Every captured screen went away meanwhile; never stay live without a window.
        PerfMonitor::log(QStringLiteral("截到的屏幕都已不在，结束截图"));
        end();
        return;
    }
    const PresentationPlan plan = planPresentation(input);
    // A screen that goes away takes its overlay window with it: the capture ends first.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
        PerfMonitor::log(QStringLiteral("截图时屏幕被移除，结束截图"));
        end();
    });

    for (qsizetype i = 0; i < usable.size(); ++i) {
        OverlayWindow *window = OverlayWindow::forScreen(usable[i].screen);
        QList<QRectF> rects = overlay::windowRectsOnDisplay(windowRects, input.displays[i].frame);
        QImage dimmedShot = std::exchange(openedDimmed_, QImage());
        auto *view =
            dimmedShot.isNull()
                ? new OverlayView(usable[i], std::move(rects), this, window->backdrop())
                : new OverlayView(usable[i], std::move(dimmedShot), std::move(rects), this);
        if (opened_)
            view->setOpenedImage(*opened_);
        window->setContentView(view);
        if (QWindow *handle = window->windowHandle())
            handle->installEventFilter(this);
        windows_.append(window);
        views_.append(view);
        if (plan.selections[i])
            view->preselect(*plan.selections[i]);
    }

    PerfMonitor::setContext(QStringLiteral("截图"));
    PerfMonitor::log(QStringLiteral("打开截图界面：%1 块屏幕 %2")
                         .arg(views_.size())
                         .arg(PerfMonitor::displaysDescription()));
    for (OverlayWindow *window : std::as_const(windows_))
        window->orderFront();
    // The overlays cover every panel and dock of the desktop while they are up.
    PerfMonitor::log(QStringLiteral("藏菜单栏：true"));

    OverlayView *focusView = views_.value(plan.focus, views_.value(0));
    for (OverlayView *view : std::as_const(views_))
        view->setCursor(Qt::CrossCursor);
    if (focusView) {
        makeKey(focusView);
        focus(focusView);
    }
    Q_EMIT events()->presented();

    if (intent_ == CaptureIntent::windowUnderMouse && focusView) {
        // A window is taken whole, across the edge of its screen too: nothing is edited
        // before this finish, so its parts can come from every screen's capture.
        const qsizetype at = views_.indexOf(focusView);
        focusView->captureHoveredWindow(
            windowAcross(windowRects, input.mouse, input.displays[at].frame, usable, layout));
    } else if (board_ && focusView) {
        focusView->enterBoard(*board_);
    }
}

void CaptureSession::makeKey(OverlayView *view)
{
    const qsizetype i = views_.indexOf(view);
    if (i < 0)
        return;
    OverlayWindow *window = windows_[i];
    window->raise();
    if (keyWindow_ != window || !window->hasKeyboardGrab()) {
        if (keyWindow_ && keyWindow_ != window)
            keyWindow_->keyboardMovedAway();
        keyWindow_ = window;
        window->takeKeyboard();
    }
    view->setFocus(Qt::OtherFocusReason);
}

void CaptureSession::setBusy(bool busy)
{
    if (busy == busy_ || ended_)
        return;
    busy_ = busy;
    for (OverlayView *view : std::as_const(views_))
        view->setCursor(busy ? Qt::BusyCursor : Qt::CrossCursor);
    if (busy) {
        // A capture of a screen finishes at once; only a longer wait is announced.
        QTimer::singleShot(kBusyToastDelayMs, this, [this] {
            if (!busy_ || ended_)
                return;
            busyToast_ = true;
            Toast::show(L(QStringLiteral("处理中…")), 3600);
        });
    } else {
        // The session goes on (the image could not be made): a hotkey meant for after it is
        // no longer wanted.
        pendingHotKey_.clear();
        if (busyToast_) {
            busyToast_ = false;
            Toast::dismiss();
        }
    }
}

bool CaptureSession::eventFilter(QObject *watched, QEvent *event)
{
    if (busy_ && !ended_) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                end();
            } else if (!key->isAutoRepeat()) {
                // A capture hotkey while the image is made: it runs once the overlay is gone.
                if (const QString action = hotKeyActionOf(*key); !action.isEmpty())
                    pendingHotKey_ = action;
            }
            return true;
        }
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return true;
        default:
            break;
        }
    }
    // Qt hands a key to the window the X server last reported focused, not to the window
    // that holds the keyboard grab; that report comes late (a deferred activation of the
    // other overlay, the focus returning after a pop-up) or from elsewhere. The overlay that
    // took the keyboard is the one the keys are meant for, whichever overlay they reach.
    if (!keyWindow_ || ended_)
        return false;
    QWindow *key = keyWindow_->windowHandle();
    if (!key || watched == key)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        QCoreApplication::sendEvent(key, event);
        return true;
    case QEvent::FocusIn:
        // Input methods serve the focus window only: give the focus back to the key window
        // once Qt has finished moving it here.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (keyWindow_ && !ended_)
                    keyWindow_->takeFocus();
            },
            Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}

void CaptureSession::focus(OverlayView *view)
{
    for (OverlayView *other : std::as_const(views_)) {
        if (other != view)
            other->setPassive(true);
    }
    focused_ = view;
    view->setPassive(false);
}

bool CaptureSession::canSwitchScreen() const
{
    return std::all_of(views_.cbegin(), views_.cend(),
                       [](const OverlayView *v) { return v->isIdle(); });
}

void CaptureSession::end()
{
    if (ended_)
        return;
    ended_ = true;
    if (busyToast_)
        Toast::dismiss();
    PerfMonitor::log(QStringLiteral("关闭截图界面"));
    PerfMonitor::setContext(QStringLiteral("空闲"));
    QList<QPointer<OverlayWindow>> closing;
    for (OverlayWindow *window : std::as_const(windows_))
        closing.append(window);
    for (OverlayView *view : std::as_const(views_))
        view->detachSession();
    for (OverlayWindow *window : std::as_const(windows_)) {
        if (QWindow *handle = window->windowHandle())
            handle->removeEventFilter(this);
        window->orderOut();
        window->removeContentView();
    }
    windows_.clear();
    views_.clear();
    // An opened image can be hundreds of megabytes: its memory goes back off the main thread.
    if (opened_)
        releaseOnPool(std::move(opened_->image));
    focused_ = nullptr;
    keyWindow_ = nullptr;
    if (g_current == this)
        g_current = nullptr;
    Q_EMIT events()->ended();
    if (!pendingHotKey_.isEmpty())
        announceOnceGone(closing, std::exchange(pendingHotKey_, QString()));
    deleteLater();
}

} // namespace vistrel

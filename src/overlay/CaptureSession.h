#pragma once

#include "capture/ScreenShot.h"
#include "overlay/CaptureTypes.h"
#include "overlay/FinalRender.h"
#include "overlay/SessionServices.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>

#include <memory>
#include <optional>

namespace vistrel {

class OverlayView;
class OverlayWindow;

// Announces every capture session: started (a session became current; its capture may still
// run), presented (its overlays are on screen) and ended (it ended, or its capture failed).
class CaptureEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void started();
    void presented();
    void ended();
    // A global hotkey (its action id) pressed while the overlay was closing (the final image
    // was being made), announced once the overlay windows are off the screen, so that the
    // action runs then instead of being lost.
    void hotKeyWhileClosing(const QString &action);
};

// One live capture across all screens: one overlay window with one view per screen, the
// keyboard on one of them, torn down in one step. At most one exists (current()). Every
// entry point runs on the main thread and returns at once.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    // Captures every screen and shows the overlay once the capture is done (the grab runs
    // off the main thread). Does nothing while a capture (or a scrolling capture) is live,
    // when the screens cannot be captured (an alert says why), or when the intent's
    // hand-off is not available in this build. A failed capture shows "截图失败：%@".
    // The session works with the services it is given (by default what the app installed).
    static void start(CaptureIntent intent = CaptureIntent::normal,
                      Preselect preselect = Preselect::none(),
                      std::optional<Board> board = std::nullopt,
                      SessionServices services = SessionServices::installed());
    // The screen board: a normal capture with the whole screen under the pointer selected
    // and the pen chosen. The black and white boards: a blank canvas on the screen under the
    // pointer, opened at once without capturing.
    static void startBoard(Board board, SessionServices services = SessionServices::installed());
    // An image opened for annotation, on a dark canvas of the screen under the pointer.
    static void startEditing(const QImage &image,
                             SessionServices services = SessionServices::installed());

    // The live session, or null.
    static CaptureSession *current();

    // Makes the overlay windows of the current screens ahead of the first capture, so that a
    // capture only maps them, and then, in short steps while the main thread is idle, what
    // their first showing would make on the spot (OverlayWarmUp). Call once after the
    // application object exists.
    static void prepare();

    // Whether a capture for this intent can be served with these hand-offs.
    static bool supports(CaptureIntent intent, const HandOffs &handOffs);

    // The announcements of every session (for the status menu and for tests).
    static CaptureEvents *events();

    CaptureIntent intent() const { return intent_; }
    // The session's services, shared with its views; a test may change them while it runs.
    SessionServices &services() const { return *services_; }
    const std::shared_ptr<SessionServices> &sharedServices() const { return services_; }
    std::optional<Board> board() const { return board_; }
    const QList<OverlayWindow *> &windows() const { return windows_; }
    const QList<OverlayView *> &views() const { return views_; }
    // The view that has the keyboard.
    OverlayView *focusedView() const { return focused_; }

    // Makes the view the active one (pointer, hover, keyboard) and every other passive.
    void focus(OverlayView *view);
    // True when every view is idle (the pointer's display may change only then).
    bool canSwitchScreen() const;
    // The single teardown: logs, hides every overlay, lets go of the keyboard and clears
    // current(). Safe to call from inside a view's event handler.
    void end();

    // Gives the view's window the input focus and the keyboard grab, and the view the keys.
    void makeKey(OverlayView *view);

    // While the final image is made off the main thread: the overlays show a busy pointer
    // and, when it takes a moment, the toast "处理中…"; they take no input but Escape, which
    // ends the session (the image is then dropped).
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    // The action of a global hotkey pressed while busy (the overlay holds the keyboard, so it
    // came as a key): announced by hotKeyWhileClosing() once the overlay has gone, dropped
    // when the session goes on. Empty when none was pressed.
    const QString &pendingHotKey() const { return pendingHotKey_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CaptureSession(CaptureIntent intent, SessionServices services);
    static void begin(CaptureSession *session);
    void present(const QList<ScreenShot> &shots, const QList<QRectF> &windowRects,
                 const Preselect &preselect);
    void fail(const QString &message);

    CaptureIntent intent_;
    std::shared_ptr<SessionServices> services_;
    std::optional<Board> board_;
    std::optional<PlacedImage> opened_; // the image opened for annotation, on the one view
    QImage openedDimmed_; // its canvas dimmed, made with the canvas off the main thread
    QList<OverlayWindow *> windows_;
    QList<OverlayView *> views_;
    OverlayView *focused_ = nullptr;
    OverlayWindow *keyWindow_ = nullptr;
    bool ended_ = false;
    bool busy_ = false;
    bool busyToast_ = false; // the toast "处理中…" is ours
    QString pendingHotKey_;  // the action of a hotkey pressed while busy
};

} // namespace vistrel

#pragma once

#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace vistrel {

// The borderless window that covers one screen during a capture: bypasses the window
// manager (override-redirect), stays on top, black under its content. One exists per
// screen and is kept between captures, so a capture only maps a window that is already
// made. It holds one content view at a time.
class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    // The kept window of a screen, made when first asked for.
    static OverlayWindow *forScreen(QScreen *screen);
    // Makes the windows of every current screen now (ahead of the first capture).
    static void prepareAll();
    // The windows made so far, one per screen.
    static QList<OverlayWindow *> all();

    QScreen *targetScreen() const { return screen_; }

    // The content view fills the window; the window owns it until it is removed.
    void setContentView(QWidget *view);
    QWidget *contentView() const { return content_; }
    // Takes the content view off the window and deletes it once the current event is done.
    void removeContentView();

    // Covers the screen, maps the window and raises it.
    void orderFront();
    // Unmaps the window and lets go of the keyboard.
    void orderOut();

    // Gives this window the input focus and grabs the keyboard, so every key reaches the
    // overlay whatever window had the focus. A grab another program still holds (the
    // hotkey that started the capture, say) is retried briefly until it is free.
    void takeKeyboard();
    // Makes this window the X input focus at once and Qt's active window. The window
    // manager never focuses an override-redirect window, and Qt's own request carries the
    // time of the last event it saw, which the server ignores once the focus moved later.
    void takeFocus();
    bool hasKeyboardGrab() const { return grabbed_; }
    // Another overlay of the capture took the keyboard grab over (it moves, it is not
    // released in between).
    void keyboardMovedAway()
    {
        grabRetry_.stop();
        grabbed_ = false;
    }

    // Into how many bands of rows prepareBackingStore() divides the window: bands of about
    // 2 MB of pixels, few enough that writing one takes a millisecond or two.
    int backingStoreBands() const;
    // The same for a window of `rows` rows (in points) painted at `pixels`: at least one band,
    // at most one per row.
    static int bandsFor(QSize pixels, int rows);
    // Writes black into one band (of backingStoreBands()) of the memory the window is
    // painted into, made at the window's size when it is missing: the window's first paint
    // then finds every page of it in place instead of having the system supply them one at
    // a time. Does nothing while the window is on screen (its real paint does it then).
    void prepareBackingStore(int band);

    // The bitmap kept for the dimmed screenshot of this screen (made and touched with the
    // window, so a capture does not pay for fresh memory).
    QImage *backdrop() { return &backdrop_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    explicit OverlayWindow(QScreen *screen);
    void tryGrab();

    QPointer<QScreen> screen_;
    QPointer<QWidget> content_;
    QImage backdrop_;
    QTimer grabRetry_;
    int grabAttempts_ = 0;
    bool grabbed_ = false;
};

} // namespace vistrel

/*
 * Keeps one frameless, full-screen window per screen in a pool and reuses it from one capture to
 * the next, so that showing an overlay only maps a window that already exists. Windows are made
 * hidden, and their paint memory can be written ahead in bands while they stay hidden. For a
 * capture, a content view is put in, the window is ordered to the front and then asked for the
 * keyboard, which needs it visible. Ordering out releases the keyboard and hides the window but
 * leaves the content view in place until it is removed or replaced.
 */
#include "overlay/OverlayWindow.h"

#include "core/PerfMonitor.h"
#include "platform/WindowFocus.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

constexpr int kGrabRetryMs = 15;
constexpr int kGrabAttempts = 200; // about three seconds
constexpr qint64 kBandBytes = 2 * 1024 * 1024;

QHash<QScreen *, OverlayWindow *> &pool()
{
    static QHash<QScreen *, OverlayWindow *> windows;
    return windows;
}

} // namespace

OverlayWindow *OverlayWindow::forScreen(QScreen *screen)
{
    if (!screen)
        return nullptr;
    // A reference into the hash: nothing may insert into the pool between here and the return, or
    // a rehash would leave it dangling.
    OverlayWindow *&window = pool()[screen];
    if (!window) {
        window = new OverlayWindow(screen);
        // Taking the entry out with its screen keeps a later screen at the same address from
        // getting the old window.
        QObject::connect(screen, &QObject::destroyed, [screen] {
            if (OverlayWindow *w = pool().take(screen))
                w->deleteLater();
        });
    }
    return window;
}

void OverlayWindow::prepareAll()
{
    for (QScreen *screen : QGuiApplication::screens())
        forScreen(screen);
}

QList<OverlayWindow *> OverlayWindow::all()
{
    return pool().values();
}

int OverlayWindow::bandsFor(QSize pixels, int rows)
{
    // Four bytes per pixel, counted in 64 bits; negative sides count as zero. 1920 × 1080 gives
    // 8,294,400 bytes, which rounds up to 4 bands, and an empty size still gives 1.
    const qint64 bytes = qint64(std::max(0, pixels.width())) * std::max(0, pixels.height()) * 4;
    return int(std::clamp<qint64>((bytes + kBandBytes - 1) / kBandBytes, 1, std::max(1, rows)));
}

int OverlayWindow::backingStoreBands() const
{
    const qreal scale = devicePixelRatioF();
    // Memory is measured in device pixels, but the limit is the height in points, because bands
    // are cut along whole rows of points.
    return bandsFor(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))),
                    height());
}

void OverlayWindow::prepareBackingStore(int band)
{
    QBackingStore *store = backingStore();
    // Once the window is visible its store holds what the user sees, and the black fill would wipe
    // it.
    if (isVisible() || !store || height() <= 0)
        return;
    if (store->size() != size())
        store->resize(size());
    const int bands = backingStoreBands();
    // Both edges come from the same division, so bands meet without gaps or overlaps: a height of
    // 10 in 4 bands starts at rows 0, 2, 5 and 7.
    const int top = height() * band / bands;
    const QRect part(0, top, width(), height() * (band + 1) / bands - top);
    if (part.isEmpty())
        return;
    store->beginPaint(part);
    {
        // The inner scope ends the painter before endPaint(), as the backing store requires.
        QPainter painter(store->paintDevice());
        painter.fillRect(part, Qt::black);
    }
    store->endPaint();
}

OverlayWindow::OverlayWindow(QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint),
      screen_(screen)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(false);
    setPalette(QPalette(Qt::black));
    setWindowTitle(QStringLiteral("Vistrel"));
    setGeometry(screen->geometry());
    // The native window exists from now on; a capture only maps it.
    winId();
    if (windowHandle())
        windowHandle()->setScreen(screen);

    const QSize pixels = (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
    backdrop_ = QImage(pixels, QImage::Format_RGB32);
    backdrop_.fill(Qt::black);

    grabRetry_.setInterval(kGrabRetryMs);
    connect(&grabRetry_, &QTimer::timeout, this, &OverlayWindow::tryGrab);
}

void OverlayWindow::setContentView(QWidget *view)
{
    removeContentView();
    content_ = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void OverlayWindow::removeContentView()
{
    if (!content_)
        return;
    QWidget *view = content_;
    // Cleared before the view is hidden, so events sent meanwhile find no content; deleteLater()
    // lets a handler of the view that led here return first.
    content_ = nullptr;
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

bool OverlayWindow::event(QEvent *event)
{
    // The overlay looks the same whether it has the focus or not; Qt would repaint the
    // whole screen on every change of the active window.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        return true;
    return QWidget::event(event);
}

void OverlayWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (content_)
        content_->setGeometry(rect());
}

void OverlayWindow::orderFront()
{
    if (screen_) {
        if (windowHandle() && windowHandle()->screen() != screen_)
            windowHandle()->setScreen(screen_);
        // The screen may have moved or changed size since the last capture; the resize event then
        // refits the content.
        if (geometry() != screen_->geometry())
            setGeometry(screen_->geometry());
    }
    show();
    raise();
    // Showing the window paints all of it when it is exposed; the later repaints that
    // showing the new content and its bars queued would only paint it a second time, and
    // wait for the server to have read the first paint before they can begin.
    QCoreApplication::removePostedEvents(this, QEvent::UpdateLater);
    if (content_) {
        QCoreApplication::removePostedEvents(content_, QEvent::UpdateLater);
        for (QWidget *part : content_->findChildren<QWidget *>())
            QCoreApplication::removePostedEvents(part, QEvent::UpdateLater);
    }
}

void OverlayWindow::orderOut()
{
    // Stopped first, so no pending retry can grab the keyboard after the release.
    grabRetry_.stop();
    if (grabbed_ && windowHandle())
        windowHandle()->setKeyboardGrabEnabled(false);
    grabbed_ = false;
    hide();
}

void OverlayWindow::takeKeyboard()
{
    takeFocus();
    // Each request gets the full number of attempts, whatever an earlier one used up.
    grabAttempts_ = 0;
    tryGrab();
}

void OverlayWindow::takeFocus()
{
    if (!isVisible())
        return;
    focusOwnWindow(windowHandle());
    if (QApplication::activeWindow() != this)
        QApplication::setActiveWindow(this);
}

void OverlayWindow::tryGrab()
{
    if (!isVisible()) {
        grabRetry_.stop();
        return;
    }
    // Another overlay of the same capture may hold the grab; taking it here moves it.
    grabbed_ = windowHandle() && windowHandle()->setKeyboardGrabEnabled(true);
    if (grabbed_) {
        grabRetry_.stop();
        return;
    }
    if (++grabAttempts_ >= kGrabAttempts) {
        grabRetry_.stop();
        PerfMonitor::log(QStringLiteral("截图界面没有拿到键盘"));
        return;
    }
    // The first attempt runs directly from takeKeyboard(); the repeating timer starts only after
    // it fails and then calls back here until success, hiding or the limit.
    if (!grabRetry_.isActive())
        grabRetry_.start();
}

} // namespace vistrel

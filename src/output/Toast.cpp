#include "output/Toast.h"

#include "capture/OwnWindows.h"
#include "platform/DesktopSession.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace vistrel {

namespace {

// Padding around the text, in points: 16 left and right, 9 above and below.
constexpr int kPadX = 16;
constexpr int kPadY = 9;
// The pill's bottom edge sits this far above the bottom of the screen.
constexpr int kLift = 120;
const QColor kFill = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.88f);

class ToastWindow : public QWidget {
public:
    explicit ToastWindow(const QString &text)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowTransparentForInput),
          text_(text)
    {
        setWindowTitle(text);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::Medium);
        setFont(f);
        const QFontMetrics metrics(f);
        textSize_ = QSize(int(std::ceil(metrics.horizontalAdvance(text))), metrics.height());
        setFixedSize(textSize_.width() + 2 * kPadX, textSize_.height() + 2 * kPadY);

        // With a compositor the corners are really transparent; without one an ARGB
        // window would show black corners, so the window itself takes the pill's shape.
        if (DesktopSession::compositing()) {
            setAttribute(Qt::WA_TranslucentBackground);
        } else {
            QBitmap mask(size());
            mask.fill(Qt::color0);
            QPainter painter(&mask);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::color1);
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
            painter.end();
            setMask(mask);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kFill);
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(kPadX, kPadY), textSize_), Qt::AlignLeft | Qt::AlignVCenter,
                         text_);
    }

private:
    QString text_;
    QSize textSize_;
};

QPointer<ToastWindow> shown;

// Toast windows are hidden and released, never reused.
void release(ToastWindow *window)
{
    OwnWindows::remove(window);
    window->hide();
    window->deleteLater();
}

QTimer &hideTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(qApp);
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, [] { Toast::dismiss(); });
        return t;
    }();
    return *timer;
}

QScreen *screenUnderPointer()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

void Toast::show(const QString &text, double seconds)
{
    if (!qApp)
        return;
    if (QThread::currentThread() != qApp->thread()) {
        QMetaObject::invokeMethod(
            qApp, [text, seconds] { show(text, seconds); }, Qt::QueuedConnection);
        return;
    }
    // The old toast goes at once, and its timer with it, so it cannot cut the new one short.
    dismiss();
    QScreen *screen = screenUnderPointer();
    if (!screen)
        return;

    auto *window = new ToastWindow(text);
    const QRect frame = screen->geometry();
    const int x = frame.x() + (frame.width() - window->width()) / 2;
    const int y = frame.y() + frame.height() - kLift - window->height();
    window->setScreen(screen);
    window->move(x, y);
    OwnWindows::add(window);
    window->show();
    shown = window;
    hideTimer().start(int(std::lround(std::max(0.0, seconds) * 1000)));
}

void Toast::dismiss()
{
    hideTimer().stop();
    if (ToastWindow *window = shown.data()) {
        shown = nullptr;
        release(window);
    }
}

QWidget *Toast::current()
{
    return shown.data();
}

} // namespace vistrel

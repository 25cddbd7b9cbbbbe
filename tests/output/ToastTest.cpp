/*
 * Shows toasts on a live X server and checks them from outside, by window geometry, keyboard
 * focus, clicks sent with xdotool and grabbed pixels. The tests share one pattern: put the pointer
 * on a screen, call show, fetch the widget with current, and wait until it is on screen before
 * measuring it. Only one toast is current at a time, so showing another replaces it, and after
 * dismiss or once its time has run out current returns null.
 */
#include "output/Toast.h"
#include "platform/X11ScreenGrabber.h"
#include "platform/XConnection.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// A window that counts the clicks it gets.
class ClickTarget : public QWidget {
public:
    int presses = 0;
    ClickTarget()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

TEST(Toast, PillCentredNearTheBottomOfTheScreenUnderThePointer)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // With a single screen the loop could not tell the pointer's screen from a fixed one.
    ASSERT_GE(screens.size(), 2);
    for (QScreen *screen : screens) {
        SCOPED_TRACE(screen->name().toStdString());
        const QRect frame = screen->geometry();
        moveTo(frame.center());
        Toast::show(QStringLiteral("已复制到剪贴板"));
        QWidget *toast = Toast::current();
        ASSERT_TRUE(waitUntil([&] { return onScreen(toast); }));
        EXPECT_EQ(toast->windowTitle(), QStringLiteral("已复制到剪贴板"));
        const QRect g = toast->frameGeometry();
        EXPECT_NEAR(g.center().x(), frame.center().x(), 1);
        // QRect::bottom() is the last row inside, so both sides add 1 to get the edge. On a screen
        // 800 high at y 0 the pill's lower edge is at 680.
        EXPECT_EQ(frame.bottom() + 1 - (g.bottom() + 1), 120)
            << "bottom edge 120 above the screen's";
        EXPECT_GT(g.width(), 32);
        EXPECT_GT(g.height(), 18);
    }
}

TEST(Toast, ANewToastReplacesTheOldOneAndKeepsItsFullTime)
{
    moveTo(QPoint(640, 400));
    Toast::show(QStringLiteral("第一条"), 0.3);
    // The replaced toast may already be deleted, and a QPointer then reads as null where a plain
    // pointer would dangle.
    QPointer<QWidget> first = Toast::current();
    ASSERT_TRUE(waitUntil([&] { return onScreen(first); }));
    QElapsedTimer clock;
    clock.start();
    Toast::show(QStringLiteral("第二条"), 1.0);
    QPointer<QWidget> second = Toast::current();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.isNull() || !first->isVisible()) << "the old toast goes at once";
    // The second stays its own time, although the first one's would have run out sooner.
    ASSERT_TRUE(waitUntil([&] { return second.isNull() || !second->isVisible(); }, 10000));
    // The clock started just before the second show. A toast ended by the first one's timer would
    // be gone after about 300 ms; 950 allows 50 ms of timer slack under the full second.
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_EQ(Toast::current(), nullptr);
}

TEST(Toast, ClicksPassThroughAndFocusStays)
{
    moveTo(QPoint(1920, 100));
    QLineEdit editor;
    editor.setGeometry(1300, 100, 300, 40);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return editor.hasFocus(); }));

    ClickTarget below;
    // Fills the lower half of the right monitor, where the pill appears, and leaves the editor
    // above it uncovered.
    below.setGeometry(1280, 400, 1280, 400);
    below.show();
    ASSERT_TRUE(waitUntil([&] { return onScreen(&below); }));

    moveTo(QPoint(1920, 500));
    Toast::show(QStringLiteral("点我也没用"), 5);
    QWidget *toast = Toast::current();
    ASSERT_TRUE(waitUntil([&] { return onScreen(toast); }));
    EXPECT_TRUE(editor.hasFocus()) << "a toast never takes the keyboard";

    const QPoint centre = toast->frameGeometry().center();
    moveTo(centre);
    // The X server itself picks the window for this click, which an event sent straight to a
    // widget would not test.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return below.presses == 1; }))
        << "the click reached the window below";
    EXPECT_TRUE(onScreen(toast));
    Toast::dismiss();
    EXPECT_EQ(Toast::current(), nullptr);
}

TEST(Toast, ShapedAsAPillWithoutACompositor)
{
    moveTo(QPoint(640, 400));
    QWidget black(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    // The backdrop is yellow, whatever the variable is called. Its lightness is 127, so the wait
    // for less than 60 below can't be met by the backdrop alone.
    black.setStyleSheet(QStringLiteral("background: #ffff00"));
    black.setGeometry(0, 400, 1280, 400);
    black.show();
    ASSERT_TRUE(waitUntil([&] { return onScreen(&black); }));

    Toast::show(QStringLiteral("圆角"), 5);
    QWidget *toast = Toast::current();
    ASSERT_TRUE(waitUntil([&] { return onScreen(toast); }));
    const QRect g = toast->frameGeometry();
    XConnection x;
    X11ScreenGrabber grabber(&x);
    QString error;
    // The corners show what lies below; the middle is the dark pill.
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = grabber.grab(g, false, &error);
        return !shot.isNull() && QColor(shot.pixel(g.width() / 2, 2)).lightness() < 60;
    }));
    const QImage shot = grabber.grab(g, false, &error);
    EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 255, 0));
    EXPECT_EQ(shot.pixel(g.width() - 1, g.height() - 1), qRgb(255, 255, 0));
    Toast::dismiss();
}

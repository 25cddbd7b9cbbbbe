// Every top-level window of the program enrols among the windows kept out of captures.
#include "capture/OwnWindows.h"

#include "support/TestSupport.h"

#include <QDialog>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vistrel;

TEST(OwnWindows, EveryWindowShownEnrolsAndMenusStayOut)
{
    // Shown before enrolment is switched on, so the call has to pick up existing windows as well
    // as later ones.
    QWidget before;
    before.resize(50, 40);
    before.show();
    OwnWindows::enrolEveryWindow();
    OwnWindows::enrolEveryWindow(); // once is enough; a second call changes nothing
    EXPECT_TRUE(OwnWindows::all().contains(&before)) << "a window already on screen";

    struct Case {
        const char *name;
        Qt::WindowFlags flags;
    };
    const Case cases[] = {
        {"plain window (settings, result windows)", Qt::Window},
        {"dialog", Qt::Dialog},
        {"tool window", Qt::Tool | Qt::FramelessWindowHint},
        {"window outside the window manager", Qt::Window | Qt::X11BypassWindowManagerHint},
    };
    for (const Case &c : cases) {
        QWidget window(nullptr, c.flags);
        window.resize(60, 40);
        // Construction alone does not enrol a window; being shown does.
        EXPECT_FALSE(OwnWindows::all().contains(&window)) << c.name;
        window.show();
        EXPECT_TRUE(OwnWindows::all().contains(&window)) << c.name;
    }
    // Counting, where contains() would not do, shows that the second enrolEveryWindow() did not
    // list the window twice.
    EXPECT_EQ(OwnWindows::all().count(&before), 1);

    QWidget parent;
    QWidget child(&parent);
    parent.show();
    EXPECT_FALSE(OwnWindows::all().contains(&child)) << "only windows, not their contents";

    QMenu menu;
    menu.addAction(QStringLiteral("x"));
    menu.popup(QPoint(10, 10));
    EXPECT_FALSE(OwnWindows::all().contains(&menu)) << "a menu closes when hidden";
    menu.close();

    // A window that is gone leaves the registry by itself.
    auto *gone = new QWidget;
    gone->show();
    ASSERT_TRUE(OwnWindows::all().contains(gone));
    // Deleted while still shown and without remove(), so destruction alone has to take it off the
    // list.
    delete gone;
    EXPECT_FALSE(OwnWindows::all().contains(gone));
}

TEST(OwnWindows, TheAreaOfAShapedWindowIsItsShape)
{
    QWidget ring(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    ring.setGeometry(100, 100, 200, 100);
    // Leaves a frame 3 pixels wide: 200 - 6 = 194 and 100 - 6 = 94. The mask is in the window's
    // own coordinates while area() answers in global ones, so the hole at (3, 3) is expected at
    // (103, 103), and (101, 150) lies on the left edge.
    ring.setMask(QRegion(0, 0, 200, 100).subtracted(QRegion(3, 3, 194, 94)));
    EXPECT_FALSE(OwnWindows::area(&ring).intersects(QRect(103, 103, 194, 94)));
    EXPECT_TRUE(OwnWindows::area(&ring).contains(QPoint(101, 150)));
    QWidget plain(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    plain.setGeometry(100, 100, 200, 100);
    // With no mask set, the area falls back to the whole frame rectangle.
    EXPECT_EQ(OwnWindows::area(&plain), QRegion(plain.frameGeometry()));
}

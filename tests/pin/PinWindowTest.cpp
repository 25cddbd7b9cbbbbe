/*
 * Opens real pin windows on an X11 desktop, drives them with xdotool and judges them by screen
 * grabs, window properties, the clipboard and toasts. Input and window changes take effect some
 * time after the call, so nearly every step is followed by waitUntil() before the next one builds
 * on it. The tests count on two screens of 1280 × 800 side by side and on a window manager with at
 * least two desktops. Pin rectangles count y from the bottom of the primary screen, while Qt
 * geometry and the pointer count it from the top. Open pins, hand-offs and the toast are shared by
 * the whole process, so TearDown() clears them.
 */
#include "pin/PinWindow.h"
#include "capture/Capturer.h"
#include "capture/ScreenTestSupport.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QAction>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Four coloured quadrants: red, green / blue, yellow. A flipped or shifted pin shows at once.
QImage quadrants(int w, int h)
{
    // A new QImage has undefined contents. The right and lower parts take w - w / 2 and h - h / 2,
    // so with odd sizes too the four rectangles cover each pixel.
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 60));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(40, 60, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(240, 220, 20));
    return image;
}

// The tolerance applies to each channel and includes its bound; alpha is not compared.
bool near(QRgb a, QColor b, int tolerance = 12)
{
    return std::abs(qRed(a) - b.red()) <= tolerance &&
           std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// The pin's quadrants as the screen shows them, sampled at their centres.
bool showsQuadrants(const QRect &at)
{
    // A failed grab counts as "not shown yet", so a waitUntil() around this function simply tries
    // again.
    const QImage shot = screenAt(at);
    if (shot.isNull())
        return false;
    const int w = at.width(), h = at.height();
    return near(shot.pixel(w / 4, h / 4), QColor(220, 30, 30)) &&
           near(shot.pixel(3 * w / 4, h / 4), QColor(30, 200, 60)) &&
           near(shot.pixel(w / 4, 3 * h / 4), QColor(40, 60, 220)) &&
           near(shot.pixel(3 * w / 4, 3 * h / 4), QColor(240, 220, 20));
}

QStringList titles(QMenu *menu)
{
    // A separator becomes an empty string, so comparing the list checks its position along with
    // the order of the entries.
    QStringList list;
    for (QAction *action : menu->actions())
        list.append(action->isSeparator() ? QString() : action->text());
    return list;
}

QAction *actionTitled(QMenu *menu, const QString &title)
{
    // Gives the first action whose text matches the translated title exactly, or null when there
    // is none.
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Whether the window manager shows the window on every desktop ("sticky" is the desktop
// number 0xFFFFFFFF; not every manager keeps a separate sticky state).
bool onAllDesktops(QWidget *window)
{
    // The property arrives as text with decimal numbers, and 4294967295 is 0xFFFFFFFF.
    return windowProperty(window->winId(), QStringLiteral("_NET_WM_DESKTOP"))
        .contains(QStringLiteral("= 4294967295"));
}

// The primary screen is 800 points high: global points (y up) (x, y) are Qt's (x, 800 - y).
constexpr int kFlip = 800;

// Does not own the pins it opens: a pin deletes itself after closing, which is why tests that
// close one watch it through a QPointer.
class PinWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs after a failed assertion too. Closing does not remove a pin at once, so the wait
        // keeps it from showing up in the next test's openPins() or screen grabs.
        for (PinWindow *pin : PinWindow::openPins())
            pin->close();
        waitUntil([] { return PinWindow::openPins().isEmpty(); });
        // A test may have put in lambdas that refer to its own local variables, which are gone by
        // now. They must not stay callable.
        HandOffs::shared().recognize = {};
        HandOffs::shared().editWithAI = {};
        Toast::dismiss();
    }

    // A pin of the quadrants (800 × 600 pixels at scale 2) at 400 × 300 points on the left
    // screen, on screen and holding the keyboard.
    PinWindow *openPin(const QRectF &rect = {100, 200, 400, 300})
    {
        PinWindow *pin = PinWindow::pin(quadrants(800, 600), 2, rect, HandOffs::shared());
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
        // functions.
        EXPECT_NE(pin, nullptr);
        // xdotool's keys go to the window that has the keyboard, so being visible is not enough.
        EXPECT_TRUE(waitUntil([&] { return onScreen(pin) && pin->isActiveWindow(); }));
        return pin;
    }
};

} // namespace

TEST_F(PinWindowTest, AppearsAtTheRectangleAboveOtherWindowsOnEveryDesktop)
{
    // Covers the pin's whole area, x 100 to 500 and y 300 to 600 in Qt's terms. If the pin slipped
    // beneath it, the grab would show grey instead of the quadrants.
    PictureWindow other(QRect(50, 250, 600, 450), Qt::Window | Qt::FramelessWindowHint,
                        QColor(128, 128, 128));
    other.show();
    ASSERT_TRUE(waitUntil([&] { return onScreen(&other); }));

    PinWindow *pin = openPin();
    // Its top-left corner at the rectangle's (y up: 200 + 300 from the bottom).
    EXPECT_EQ(pin->frameGeometry(), QRect(100, kFlip - 500, 400, 300));
    // The same place with y counted upwards: Qt's lower edge is 300 + 300 = 600, and 800 - 600
    // gives 200.
    EXPECT_EQ(pin->frameInGlobalPoints(), QRectF(100, 200, 400, 300));
    EXPECT_EQ(pin->baseSize(), QSizeF(400, 300));
    EXPECT_EQ(PinWindow::openPins(), QList<PinWindow *>{pin});
    EXPECT_TRUE(waitUntil([&] { return showsQuadrants(pin->frameGeometry()); }));

    // An ordinary window brought forward stays beneath the pin.
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    // Not waited for: the other window is active at this point, so the pin has to be on top right
    // now and not only later.
    EXPECT_TRUE(showsQuadrants(pin->frameGeometry()));

    const QString state = windowProperty(pin->winId(), QStringLiteral("_NET_WM_STATE"));
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << state.toStdString();
    EXPECT_TRUE(onAllDesktops(pin));

    // On another desktop the ordinary window is gone and the pin is still there.
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")});
    // The ordinary window's disappearance shows that the switch has happened. Without this wait
    // the next check could still be looking at the first desktop.
    EXPECT_TRUE(waitUntil([&] { return !isViewable(other.winId()); }));
    EXPECT_TRUE(isViewable(pin->winId()));
    // Goes back so that later tests find the desktop they start on.
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});
    EXPECT_TRUE(waitUntil([&] { return isViewable(other.winId()); }));
}

TEST_F(PinWindowTest, WheelZoomsAroundThePointerBetweenTheLimits)
{
    PinWindow *pin = openPin();
    const QPoint pointer(200, kFlip - 500 + 75); // a quarter across and down
    moveTo(pointer);
    // Reads the frame anew on each call, as a fraction of the pin's size, so the same numbers hold
    // at each zoom.
    const auto placeOfPointer = [&] {
        const QRect g = pin->frameGeometry();
        return QPointF(qreal(pointer.x() - g.x()) / g.width(),
                       qreal(pointer.y() - g.y()) / g.height());
    };

    // In X11 button 4 is one wheel notch up and button 5 one notch down.
    xdotool({QStringLiteral("click"), QStringLiteral("4")});
    ASSERT_TRUE(waitUntil([&] { return pin->currentZoom() > 1; }));
    EXPECT_NEAR(pin->currentZoom(), 1.05, 1e-9);
    EXPECT_EQ(pin->frameGeometry().size(), QSize(420, 315));
    // The frame sits on whole pixels, so the place cannot be exact: a quarter of 315 is 78.75, and
    // 79 / 315 is 0.2508.
    EXPECT_NEAR(placeOfPointer().x(), 0.25, 0.005);
    EXPECT_NEAR(placeOfPointer().y(), 0.25, 0.005);
    EXPECT_TRUE(pin->zoomLabelShown());
    EXPECT_TRUE(waitUntil([&] { return !pin->zoomLabelShown(); }, 5000))
        << "the percentage goes soon after the last wheel step";

    // From 1.05 another 32 notches reach the limit, so 45 go beyond it and the zoom has to stop
    // there.
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("45"),
             QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("4")});
    // An exact comparison works here because the clamp returns the limit itself, not a product of
    // many steps.
    ASSERT_TRUE(waitUntil([&] { return pin->currentZoom() == 5; }));
    EXPECT_TRUE(waitUntil([&] { return pin->frameGeometry().size() == QSize(2000, 1500); }));
    EXPECT_NEAR(placeOfPointer().x(), 0.25, 0.005);
    EXPECT_NEAR(placeOfPointer().y(), 0.25, 0.005);

    // Coming down from 5 takes 63 notches to reach 0.2; the others must change nothing.
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("90"),
             QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("5")});
    ASSERT_TRUE(waitUntil([&] { return pin->currentZoom() == 0.2; }));
    EXPECT_TRUE(waitUntil([&] { return pin->frameGeometry().size() == QSize(80, 60); }));

    // "Original size" returns to the size at opening around the current centre.
    const QPointF centre = pin->frameInGlobalPoints().center();
    // Grows from 80 × 60 back to 400 × 300. The wheel had zoomed around the pointer, while this
    // keeps the pin's own centre.
    pin->resetZoom();
    EXPECT_EQ(pin->currentZoom(), 1);
    EXPECT_EQ(pin->frameInGlobalPoints().size(), QSizeF(400, 300));
    EXPECT_EQ(pin->frameInGlobalPoints().center(), centre);
}

TEST_F(PinWindowTest, CopyGivesTheUnchangedBitmapWhateverTheZoom)
{
    PinWindow *pin = openPin();
    // Wheel events go to the window under the pointer, so it has to be over the pin first.
    moveTo(pin->frameGeometry().center());
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
             QStringLiteral("4")});
    // Two of the three notches are enough, since 1.05 × 1.05 is 1.1025. What matters is that the
    // pin is no longer at its original size when the copy is made.
    ASSERT_TRUE(waitUntil([&] { return pin->currentZoom() > 1.1; }));

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
    // The toast is the sign that the copy has been made, so the clipboard is read only after it.
    ASSERT_TRUE(waitUntil([&] { return toastText() == L(QStringLiteral("已复制")); }));
    const QImage pasted = clipboardPng();
    EXPECT_EQ(pasted.size(), QSize(800, 600));
    // Images of different formats never compare equal, and decoding may give another format than
    // the one painted, hence the conversion.
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_ARGB32), quadrants(800, 600));
}

TEST_F(PinWindowTest, SaveWritesTheUnchangedBitmap)
{
    // The folder and its contents are deleted when this object goes out of scope, so the file has
    // to be read within the test.
    QTemporaryDir folder;
    Prefs::setSaveDir(folder.path());
    // A lossless format is needed for the pixel by pixel comparison at the end.
    Prefs::setExportFormat(0); // PNG
    PinWindow *pin = openPin();
    pin->setZoom(2, pin->frameInGlobalPoints().center());

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
    ASSERT_TRUE(waitUntil([&] { return !QDir(folder.path()).isEmpty(); }));
    // value(0) gives an empty name instead of failing when the list is empty.
    const QString name = QDir(folder.path()).entryList(QDir::Files).value(0);
    // A file can be listed before it is completely written. Waiting for the toast with its name
    // comes before reading it.
    EXPECT_TRUE(waitUntil([&] { return toastText() == LF(QStringLiteral("已保存：%@"), {name}); }));
    EXPECT_EQ(QImage(QDir(folder.path()).filePath(name)).convertToFormat(QImage::Format_ARGB32),
              quadrants(800, 600));
    EXPECT_TRUE(onScreen(pin)) << "saving leaves the pin open";
}

TEST_F(PinWindowTest, EscapeAndDoubleClickCloseAndADragMoves)
{
    // A QPointer turns null when its object is deleted, which tells a pin that is really gone from
    // one that is merely hidden.
    QPointer<PinWindow> first = openPin();
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_TRUE(PinWindow::openPins().isEmpty());

    QPointer<PinWindow> second = openPin();
    const QRect start = second->frameGeometry();
    moveTo(start.topLeft() + QPoint(50, 50));
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    // The drag goes in two moves, 60 + 90 = 150 to the right and 40 + 60 = 100 down, and the pin
    // has to end up displaced by their sum.
    xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("60"), QStringLiteral("40")});
    xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("90"), QStringLiteral("60")});
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return second->frameGeometry() == start.translated(150, 100); }))
        << second->frameGeometry().x() << "," << second->frameGeometry().y();
    // Down on the screen means a smaller y here: 200 - 100 = 100, while x grows from 100 to 250.
    EXPECT_EQ(second->frameInGlobalPoints(), QRectF(250, 100, 400, 300));
    EXPECT_FALSE(second.isNull()) << "a single click and drag does not close";

    // Zooming after the drag works from where the pin is now.
    second->setZoom(2, second->frameInGlobalPoints().topLeft());
    // topLeft() of a rectangle with y counted upwards is its lower left corner on screen. That
    // point stays at (250, 100) while the size doubles.
    EXPECT_EQ(second->frameInGlobalPoints(), QRectF(250, 100, 800, 600));

    second->resetZoom();
    moveTo(second->frameGeometry().center());
    // The two clicks come 80 ms apart, close enough to count as a double click.
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return second.isNull(); }));
}

TEST_F(PinWindowTest, KeptOutOfCapturesAndBackOnEveryDesktopAfterwards)
{
    QImage magenta(200, 100, QImage::Format_RGB32);
    magenta.fill(QColor(255, 0, 255));
    // On the right screen: global points (1400, 500) from the bottom left.
    PinWindow *pin = PinWindow::pin(magenta, 1, QRectF(1400, 500, 200, 100), HandOffs::shared());
    ASSERT_NE(pin, nullptr);
    // The upper edge is at 500 + 100 = 600 from the bottom, so Qt's y is 800 - 600 = 200.
    const QRect at(1400, kFlip - 600, 200, 100);
    // The pin has to be visibly on screen first, otherwise its absence from the capture would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = screenAt(at);
        return !shot.isNull() && shot.pixel(100, 50) == qRgb(255, 0, 255);
    }));

    // Keeps the event loop running until the capture coroutine has finished.
    const CaptureResult result = QCoro::waitFor(Capturer::captureAll());
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.shots.size(), 2);
    const QImage right = result.shots[1].image;
    // Each shot begins at its own screen's corner, so the left screen's width is taken off: (1499,
    // 249) becomes (219, 249).
    const QPoint inside = at.center() - QPoint(1280, 0);
    EXPECT_NE(right.pixel(inside), qRgb(255, 0, 255)) << "the pin is not in the capture";

    ASSERT_TRUE(waitUntil([&] { return onScreen(pin); })) << "the pin is back after the capture";
    EXPECT_TRUE(waitUntil([&] { return onAllDesktops(pin); }));
}

TEST_F(PinWindowTest, SeeThroughPartsShowWhatLiesBeneath)
{
    const QColor yellow(255, 255, 0);
    // Fills the left screen, so yellow is what a see-through part must show wherever the pin lies
    // on it.
    PictureWindow below(QRect(0, 0, 1280, 800), Qt::Window | Qt::FramelessWindowHint, yellow);
    below.show();
    ASSERT_TRUE(waitUntil([&] { return onScreen(&below); }));

    // The left half fully transparent, the right half opaque blue.
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The unnamed painter is destroyed at the end of this statement, so painting is finished
    // before the pin receives the image.
    QPainter(&image).fillRect(100, 0, 100, 100, QColor(0, 0, 255));
    PinWindow *pin = PinWindow::pin(image, 1, QRectF(300, 300, 200, 100), HandOffs::shared());
    ASSERT_NE(pin, nullptr);
    // Samples the middle of each half by fractions of the size, so it works unchanged at zoom 2:
    // (50, 50) and (150, 50) become (100, 100) and (300, 100).
    const auto shows = [&](const QRect &g) {
        const QImage shot = screenAt(g);
        return !shot.isNull() && near(shot.pixel(g.width() / 4, g.height() / 2), yellow) &&
               near(shot.pixel(3 * g.width() / 4, g.height() / 2), QColor(0, 0, 255));
    };
    EXPECT_TRUE(waitUntil([&] { return onScreen(pin) && shows(pin->frameGeometry()); }));

    // The cut-out follows the zoom.
    pin->setZoom(2, pin->frameInGlobalPoints().center());
    // The geometry is read again on each try, as the window may take a moment to reach its new
    // size.
    EXPECT_TRUE(waitUntil([&] { return shows(pin->frameGeometry()); }));
}

TEST_F(PinWindowTest, MenuOffersTheHandOffsOnceTheyExist)
{
    PinWindow *pin = openPin();
    // At zoom 1.5 the view and the bitmap differ in size, so the checks below can tell which one
    // is handed over, and "original size" has something to undo.
    pin->setZoom(1.5, pin->frameInGlobalPoints().center());

    // Made while no hand-off is set, so the two entries that depend on them must be missing.
    std::unique_ptr<QMenu> plain(pin->makeMenu());
    EXPECT_EQ(titles(plain.get()),
              (QStringList{L(QStringLiteral("复制")), L(QStringLiteral("保存")),
                           L(QStringLiteral("原始大小")), QString(), L(QStringLiteral("关闭"))}));

    QImage recognized, edited;
    qreal editedScale = 0;
    HandOffs::shared().recognize = [&](const QImage &image) { recognized = image; };
    HandOffs::shared().editWithAI = [&](const QImage &image, qreal scale) {
        edited = image;
        editedScale = scale;
    };
    // The entries are chosen when a menu is made, hence a second menu now that both hand-offs are
    // set.
    std::unique_ptr<QMenu> full(pin->makeMenu());
    EXPECT_EQ(titles(full.get()),
              (QStringList{L(QStringLiteral("复制")), L(QStringLiteral("保存")),
                           L(QStringLiteral("识别文字")), L(QStringLiteral("AI 美化")),
                           L(QStringLiteral("原始大小")), QString(), L(QStringLiteral("关闭"))}));

    actionTitled(full.get(), L(QStringLiteral("识别文字")))->trigger();
    EXPECT_EQ(recognized, quadrants(800, 600)) << "the whole bitmap, not the zoomed view";
    actionTitled(full.get(), L(QStringLiteral("AI 美化")))->trigger();
    EXPECT_EQ(edited, quadrants(800, 600));
    // The scale the pin was opened with travels along with the bitmap; the zoom of 1.5 does not
    // enter into it.
    EXPECT_EQ(editedScale, 2);

    actionTitled(full.get(), L(QStringLiteral("原始大小")))->trigger();
    EXPECT_EQ(pin->currentZoom(), 1);
    EXPECT_EQ(pin->frameInGlobalPoints().size(), QSizeF(400, 300));

    QPointer<PinWindow> watched = pin;
    actionTitled(full.get(), L(QStringLiteral("关闭")))->trigger();
    full.release(); // a child of the pin, gone with it
    // Both pointers let go before the wait below, during which the pin is deleted together with
    // its child menus. Otherwise the menus would be deleted a second time at the end of the test.
    plain.release();
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
}

TEST_F(PinWindowTest, WithoutACompositorAThinEdgeShowsWhereThePinEnds)
{
    // The pin lies on the very content it copied: a flat grey, or black.
    for (const QColor flat : {QColor(128, 128, 128), QColor(0, 0, 0), QColor(255, 255, 255)}) {
        SCOPED_TRACE(flat.name().toStdString());
        PictureWindow below(QRect(0, 0, 1280, 800), Qt::Window | Qt::FramelessWindowHint, flat);
        below.show();
        ASSERT_TRUE(waitUntil([&] { return onScreen(&below); }));
        // Has the same colour as the window beneath, so nothing but the edge can set the pin
        // apart.
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(flat);
        PinWindow *pin = PinWindow::pin(image, 1, QRectF(300, 300, 200, 100), HandOffs::shared());
        ASSERT_NE(pin, nullptr);
        ASSERT_TRUE(waitUntil([&] { return onScreen(pin); }));
        const QRect g = pin->frameGeometry();
        EXPECT_EQ(g.size(), QSize(200, 100));
        const auto edgeShows = [&] {
            // The middle must match the picture within 2, so the edge may not tint the picture
            // itself.
            const QImage shot = screenAt(g);
            if (shot.isNull() || !near(shot.pixel(100, 50), flat, 2))
                return false;
            // Along each side, one of the two outermost lines stands out from the picture.
            for (const QPoint p :
                 {QPoint(100, 0), QPoint(100, 99), QPoint(0, 50), QPoint(199, 50)}) {
                // Steps one pixel inwards from the side the point lies on: (0, 50) leads to (1,
                // 50), and (100, 99) to (100, 98).
                const QPoint in = p + QPoint(p.x() == 0     ? 1
                                             : p.x() == 199 ? -1
                                                            : 0,
                                             p.y() == 0    ? 1
                                             : p.y() == 99 ? -1
                                                           : 0);
                // Fails only when both lines look like the picture. One of them may blend in, as a
                // dark line does on black, if the other differs by more than 60 in some channel.
                if (near(shot.pixel(p), flat, 60) && near(shot.pixel(in), flat, 60))
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(waitUntil(edgeShows));
        // The next colour opens its pin at the same place, so this one has to be gone before the
        // round ends.
        pin->close();
        ASSERT_TRUE(waitUntil([] { return PinWindow::openPins().isEmpty(); }));
    }
}

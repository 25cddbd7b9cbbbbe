/*
 * Compares captures with what a real X server shows. The CaptureTest cases give the desktop one
 * plain colour, put known windows on it, wait until the server really shows them, and only then
 * capture; the pixels must equal the window's picture, ImageMagick's view of the root window, or
 * the bare backdrop. Some cases run the whole asynchronous capture, others call the grabber or
 * Capturer::grabTargets directly. The failure cases use a fake grabber and need no picture on
 * screen.
 */
#include "ScreenTestSupport.h"

#include "capture/Capturer.h"
#include "capture/OwnWindows.h"
#include "capture/ScreenLayout.h"
#include "output/Toast.h"
#include "platform/DesktopSession.h"

#include <QColorSpace>
#include <QCoroTask>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// captureAll is a coroutine; waitFor spins the event loop until it finishes, so windows can still
// be hidden, shown and repainted while the test waits.
CaptureResult captureNow()
{
    return QCoro::waitFor(Capturer::captureAll());
}

// A desktop that is the same everywhere except where a test draws: the root window's own
// background, which the server repaints at once wherever a window leaves.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_GE(QGuiApplication::screens().size(), 2) << "needs the two-monitor test server";
        // execute returns the program's exit code, or a negative number when it cannot start or
        // crashes, so the comparison with 0 covers all three.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"),
                                    {QStringLiteral("-solid"), QColor(background).name()}),
                  0);
        // The end of xsetroot does not prove that the new colour is on screen, so a 64 by 64 patch
        // is polled until it is.
        QImage patch(64, 64, QImage::Format_RGB32);
        patch.fill(background);
        ASSERT_TRUE(waitUntilShown(patch, QPoint(1200, 700)));
    }

    static constexpr QRgb background = 0xff2a6b3c;
};

} // namespace

TEST_F(CaptureTest, OneShotPerScreenInQtOrderEqualToImport)
{
    // Noise across the border of the two screens, so each half must come from its place.
    PictureWindow pattern(QRect(1000, 120, 600, 400), overrideRedirect());
    pattern.show();
    ASSERT_TRUE(waitUntilShown(pattern.picture(), QPoint(1000, 120)));

    // Taken before our own capture with nothing changing in between, so both see the same desktop.
    const QImage root = importRoot();
    ASSERT_FALSE(root.isNull()) << "import failed";
    const CaptureResult result = captureNow();
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();

    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(result.shots.size(), screens.size());
    EXPECT_EQ(result.shots.first().screen, QGuiApplication::primaryScreen());
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const ScreenShot &shot = result.shots[i];
        const QRect native = ScreenLayout::areaOf(screens[i]).native;
        EXPECT_EQ(shot.screen, screens[i]);
        EXPECT_EQ(shot.image.size(), native.size());
        EXPECT_DOUBLE_EQ(shot.scale(), qreal(native.width()) / screens[i]->geometry().width());
        EXPECT_EQ(shot.displayID, Capturer::displayID(screens[i]));
        // The screen's native rectangle cuts its part out of the root picture. differingPixels
        // gives -1 for unequal sizes, so a wrong size cannot pass as 0.
        EXPECT_EQ(differingPixels(shot.image, root.copy(native)), 0) << "screen " << i;
        // Opaque pixels: painting the shot onto a transparent image must not punch holes.
        EXPECT_EQ(qAlpha(shot.image.pixel(5, 5)), 255);
    }
    EXPECT_NE(result.shots[0].displayID, result.shots[1].displayID);
}

TEST_F(CaptureTest, PlainGetImageGivesTheSamePixelsAsSharedMemory)
{
    PictureWindow pattern(QRect(200, 200, 300, 200), overrideRedirect());
    pattern.show();
    ASSERT_TRUE(waitUntilShown(pattern.picture(), QPoint(200, 200)));

    // Declared before the grabbers that receive its address, so it is destroyed after them.
    XConnection connection;
    X11ScreenGrabber shm(&connection);
    X11ScreenGrabber plain(&connection, X11ScreenGrabber::Transfer::PlainGetImage);
    EXPECT_TRUE(shm.usesSharedMemory());
    EXPECT_FALSE(plain.usesSharedMemory());
    const QList<CaptureTarget> targets = Capturer::currentTargets();
    // Both grabs leave the cursor out, so the way of transfer is the only thing that differs
    // between them.
    const Capturer::Grabbed a = Capturer::grabTargets(&shm, targets, false);
    const Capturer::Grabbed b = Capturer::grabTargets(&plain, targets, false);
    ASSERT_FALSE(a.error);
    ASSERT_FALSE(b.error);
    ASSERT_EQ(a.images.size(), b.images.size());
    for (qsizetype i = 0; i < a.images.size(); ++i)
        EXPECT_EQ(differingPixels(a.images[i], b.images[i]), 0);
    // Two equal but wrong images would pass the loop above, so one is also held against the known
    // picture. Using the window's global position inside the image relies on the first screen
    // starting at (0, 0).
    EXPECT_EQ(differingPixels(a.images[0].copy(200, 200, 300, 200), pattern.picture()), 0);
}

TEST_F(CaptureTest, SharedMemoryIsReusedOnlyAfterTheImageIsReleased)
{
    XConnection connection;
    X11ScreenGrabber grabber(&connection);
    const QRect rect(0, 0, 64, 64);
    QString error;
    QImage first = grabber.grab(rect, false, &error);
    ASSERT_FALSE(first.isNull()) << error.toStdString();
    // A deep copy is needed: a plain assignment would share the buffer and change along with it,
    // hiding an overwrite.
    const QImage kept = first.copy();
    // While the first image lives, a second grab must not write into its memory.
    PictureWindow cover(QRect(0, 0, 64, 64), overrideRedirect(), Qt::red);
    cover.show();
    ASSERT_TRUE(waitUntilShown(cover.picture(), QPoint(0, 0)));
    const QImage second = grabber.grab(rect, false, &error);
    // constBits() does not detach, so these are the addresses the grabber delivered; bits() could
    // make a copy and give another one.
    EXPECT_NE(first.constBits(), second.constBits());
    EXPECT_EQ(differingPixels(first, kept), 0);
    EXPECT_EQ(second.pixel(10, 10), QColor(Qt::red).rgb());

    const uchar *memory = first.constBits();
    // Drops the last reference to the first buffer, as kept has its own memory. The second image
    // is still alive, so the next grab can only match the address of the first.
    first = QImage();
    const QImage third = grabber.grab(rect, false, &error);
    EXPECT_EQ(third.constBits(), memory) << "the released segment is taken again";
}

TEST_F(CaptureTest, CursorIsDrawnInOnlyWhenAsked)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
    XConnection connection;
    X11ScreenGrabber grabber(&connection);
    // The pointer at (300, 300) is in the middle of this rectangle, 30 pixels from its left and
    // top edges, which leaves room for the cursor's shape.
    const QRect around(270, 270, 60, 60);
    QString error;
    const QImage without = grabber.grab(around, false, &error);
    const QImage with = grabber.grab(around, true, &error);
    QImage plain(around.size(), QImage::Format_RGB32);
    plain.fill(background);
    // Without the cursor the area must be pure backdrop; that makes the differences counted next
    // the cursor's own.
    EXPECT_EQ(differingPixels(without, plain), 0);
    EXPECT_GT(differingPixels(with, plain), 0);
}

TEST_F(CaptureTest, EnrolledWindowsAreAbsentFromTheCaptureAndReturnAfter)
{
    struct Case {
        const char *name;
        Qt::WindowFlags flags;
    };
    const Case cases[] = {
        {"override-redirect (toast)", overrideRedirect() | Qt::WindowDoesNotAcceptFocus},
        {"managed and framed (pinned image)", Qt::Window | Qt::FramelessWindowHint},
        {"managed with decorations (panel)", Qt::Window},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect where(1400, 300, 240, 160);
        PictureWindow own(where, c.flags, QColor(Qt::magenta));
        OwnWindows::add(&own);
        own.show();
        // A window manager may place a managed window elsewhere when it is first shown, so the
        // position is asked for again.
        own.move(where.topLeft());
        // The place is read anew in each round and tried for only 200 ms; a single long wait would
        // keep looking at a position the window may have left.
        ASSERT_TRUE(waitUntil([&] {
            return own.isVisible() && waitUntilShown(own.picture().copy(0, 0, 40, 40),
                                                     own.mapToGlobal(QPoint(0, 0)), 200);
        }));

        const CaptureResult result = captureNow();
        ASSERT_TRUE(result.ok());
        // Everything in the screen's image is backdrop: no trace of the window, its
        // frame or its shadow.
        QImage expected(result.shots[1].image.size(), QImage::Format_RGB32);
        expected.fill(background);
        EXPECT_EQ(differingPixels(result.shots[1].image, expected), 0);
        EXPECT_TRUE(own.isVisible()) << "shown again after the capture";
        // isVisible() tells only Qt's side, so this also waits for the server to show the window's
        // pixels again.
        EXPECT_TRUE(
            waitUntilShown(own.picture().copy(0, 0, 40, 40), own.mapToGlobal(QPoint(0, 0))));
    }
}

TEST_F(CaptureTest, AToastOnScreenIsNotInTheCapture)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("1920"), QStringLiteral("400")});
    Toast::show(QStringLiteral("已复制"), 30);
    QWidget *toast = Toast::current();
    XConnection connection;
    X11ScreenGrabber grabber(&connection);
    ASSERT_TRUE(waitUntil([&] {
        QString error;
        // One pixel at half the toast's width, 3 below its top edge. The backdrop there has a
        // lightness of about 74, (107 + 42) / 2, so a value under 60 cannot be the bare desktop.
        const QImage middle = grabber.grab(
            QRect(toast->frameGeometry().topLeft() + QPoint(toast->width() / 2, 3), QSize(1, 1)),
            false, &error);
        return !middle.isNull() && QColor(middle.pixel(0, 0)).lightness() < 60;
    })) << "the toast is on screen";

    const CaptureResult result = captureNow();
    ASSERT_TRUE(result.ok());
    QImage expected(result.shots[1].image.size(), QImage::Format_RGB32);
    expected.fill(background);
    EXPECT_EQ(differingPixels(result.shots[1].image, expected), 0);
    // The same pointer as before shows that the toast itself came back and was not replaced by a
    // new one.
    EXPECT_EQ(Toast::current(), toast);
    EXPECT_TRUE(toast->isVisible()) << "back on screen after the capture";
    Toast::dismiss();
}

TEST_F(CaptureTest, AWindowDismissedDuringTheCaptureStaysHidden)
{
    auto *own = new PictureWindow(QRect(300, 300, 100, 100), overrideRedirect(), Qt::magenta);
    OwnWindows::add(own);
    own->show();
    ASSERT_TRUE(waitUntilShown(own->picture(), QPoint(300, 300)));
    // A QCoro task starts when it is called and runs to its first suspension, so the capture is
    // already under way when the window is removed.
    auto task = Capturer::captureAll();
    // Dismissed while the capture runs: it must not come back.
    OwnWindows::remove(own);
    const CaptureResult result = QCoro::waitFor(std::move(task));
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(own->isVisible());
    // Deleted only after the task has finished, since the capture may have to do with the window
    // until then.
    delete own;
}

namespace {
// Gives a white image for each grab except the second, which reports failure with a null image and
// an error text.
class FailingGrabber : public ScreenGrabber {
public:
    int calls = 0;
    QImage grab(const QRect &pixels, bool, QString *error) override
    {
        if (++calls == 2) {
            *error = QStringLiteral("boom");
            return {};
        }
        QImage image(pixels.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
};
} // namespace

TEST(CaptureFailure, AFailedScreenFailsTheWholeCapture)
{
    FailingGrabber grabber;
    // The first target succeeds and the second fails, so the empty image list below shows that the
    // good image is thrown away too. No real screens are needed, as the fake grabber looks only at
    // the rectangle's size.
    const QList<CaptureTarget> targets = {{nullptr, 1, QRect(0, 0, 10, 10)},
                                          {nullptr, 2, QRect(10, 0, 10, 10)}};
    const Capturer::Grabbed grabbed = Capturer::grabTargets(&grabber, targets, false);
    ASSERT_TRUE(grabbed.error);
    EXPECT_EQ(grabbed.error->description, QStringLiteral("boom"));
    EXPECT_TRUE(grabbed.images.isEmpty());
}

TEST(CaptureFailure, NoScreenOrNoGrabberIsTheDisplayNotFoundError)
{
    FailingGrabber grabber;
    // First a working grabber with no targets, then a target with no grabber: both must end in the
    // same error.
    for (const Capturer::Grabbed &grabbed :
         {Capturer::grabTargets(&grabber, {}, false),
          Capturer::grabTargets(nullptr, {{nullptr, 1, QRect(0, 0, 10, 10)}}, false)}) {
        ASSERT_TRUE(grabbed.error);
        EXPECT_EQ(grabbed.error->domain, QStringLiteral("Vistrel"));
        EXPECT_EQ(grabbed.error->code, 1);
        EXPECT_FALSE(grabbed.error->description.isEmpty());
    }
}

TEST(CaptureFormat, LogLineDescribesTheDeliveredImage)
{
    QImage image(2560, 1600, QImage::Format_RGB32);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(Capturer::formatLine(image),
              QStringLiteral("截图格式：2560x1600 8位/通道 32位/像素 色彩 sRGB 浮点 false"));
    // Four channels of 32 bits make the 128 bits per pixel. No colour space is set, which the line
    // reports as 无.
    QImage bare(4, 2, QImage::Format_RGBA32FPx4);
    EXPECT_EQ(Capturer::formatLine(bare),
              QStringLiteral("截图格式：4x2 32位/通道 128位/像素 色彩 无 浮点 true"));
}

TEST(DisplayIdentity, EachScreenHasItsOwnStableId)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_GE(screens.size(), 2);
    // The test server's LEFT monitor sits on a real RandR output, RIGHT on none.
    const quint32 left = Capturer::displayID(screens[0]);
    const quint32 right = Capturer::displayID(screens[1]);
    EXPECT_NE(left, right);
    EXPECT_EQ(left, Capturer::displayID(screens[0]));
    // X resource ids keep their top three bits clear, which is what the mask tests.
    EXPECT_EQ(left & 0xe0000000u, 0u) << "an X resource id";
    EXPECT_EQ(right, DesktopSession::nameId(screens[1]->name()));
    // left can stand for the primary's id because Qt lists the primary screen first.
    EXPECT_EQ(Capturer::displayID(nullptr), left) << "no screen: the primary's id";
}

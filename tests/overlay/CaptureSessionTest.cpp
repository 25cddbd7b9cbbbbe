/*
 * Runs whole captures on an X server with two 1280 × 800 monitors side by side, LEFT and RIGHT,
 * using pointer moves and keys sent from outside. A noise picture covers both, so a result can be
 * matched pixel by pixel with the place it must come from. A typical test starts a session, waits
 * for its overlays, drags a region, presses a key, waits for the end, then reads the clipboard,
 * folder, toast or preferences. Pointer positions are root pixels from the top left, but
 * selections and the stored last region count from the bottom left.
 */
#include "app/AppFeatures.h"
#include "capture/Capturer.h"
#include "capture/ScreenLayout.h"
#include "capture/ScreenTestSupport.h"
#include "core/ColorFormat.h"
#include "core/ExportFormat.h"
#include "core/HotKeys.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "hud/HUDPanel.h"
#include "hud/HudControls.h"
#include "hud/IconButton.h"
#include "hud/RowLayout.h"
#include "output/Toast.h"
#include "overlay/ClosureView.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayTestSupport.h"
#include "pin/PinWindow.h"
#include "shell/ShellWindow.h"
#include "support/LaunchRecorder.h"
#include "support/ToastText.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <atomic>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// The desktop under every capture: noise that no two places share, on both monitors.
PictureWindow *desktop()
{
    // Built on the first call and kept for the whole process, so all tests compare with the same
    // picture and the wait for it is paid once. It can't be built before the application object
    // exists, which is why it is not a plain global.
    static PictureWindow *window = [] {
        auto *w = new PictureWindow(QRect(0, 0, 2560, 800), overrideRedirect());
        w->show();
        // A capture started before the picture has reached the screen would hold whatever was
        // there before.
        waitUntilShown(w->picture(), QPoint(0, 0));
        return w;
    }();
    return window;
}

// Gives the session's overlay view on the named monitor, or null if it has none. A view's screen
// pointer is tested before its name is read.
OverlayView *viewOn(const CaptureSession *session, const QString &screenName)
{
    for (OverlayView *view : session->views()) {
        if (view->shot().screen && view->shot().screen->name() == screenName)
            return view;
    }
    return nullptr;
}

// Gives each test the same start: an empty folder, fixed preferences, the pointer on LEFT and a
// known clipboard text. Preferences outlive a test, so one that a test depends on has to be set
// here or in the test itself.
class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        desktop();
        installWindowHandOffs();
        Prefs::setSaveDir(folder_.path());
        Prefs::setExportFormat(ExportFormat::png);
        Prefs::setAutoSave(false);
        // Rounded corners or a shadow would alter the copied pixels, and the comparisons that
        // expect zero differences need the plain crop.
        Prefs::setCornerRadius(0);
        Prefs::setShadow(false);
        Prefs::setMagnifier(true);
        Prefs::setLastRegion(std::nullopt);
        // The pointer picks the screen that takes the keyboard; an earlier test may have left
        // it on the right one.
        ASSERT_TRUE(moveTo({640, 400}));
        // A marker. Tests that cancel check that it is still there, and an image left by an
        // earlier test can't be mistaken for a new result.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_TRUE(waitUntil([] { return clipboardText() == QLatin1String("before"); }));
    }
    void TearDown() override
    {
        // A test that fails half way leaves its session running, and a start during a running
        // session does nothing, so the next test would get the old overlays.
        if (CaptureSession *s = CaptureSession::current())
            s->end();
        ASSERT_TRUE(waitForEnd());
    }
    // Lists the files in this fixture's own temporary folder, so a size of 1 means that the test
    // wrote exactly one.
    QStringList saved() const { return QDir(folder_.path()).entryList(QDir::Files); }

    QTemporaryDir folder_;
};

} // namespace

TEST_F(CaptureSessionTest, OneMappedOverrideRedirectOverlayPerScreenAndASecondStartAddsNothing)
{
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->views().size(), QGuiApplication::screens().size());
    ASSERT_EQ(session->views().size(), 2);
    for (const OverlayWindow *window : session->windows()) {
        EXPECT_EQ(window->geometry(), window->targetScreen()->geometry());
        // Asks the X server through xwininfo, so the check does not rest on what Qt believes about
        // its own window.
        const std::optional<QByteArray> info = run(
            QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->contains("Map State: IsViewable")) << info->constData();
        EXPECT_TRUE(info->contains("Override Redirect State: yes")) << info->constData();
    }

    const QList<OverlayWindow *> windows = session->windows();
    // All three ways to start are tried while a session runs. The same session pointer and the
    // same window list afterwards show that none of them replaced it or added an overlay.
    CaptureSession::start();
    CaptureSession::startBoard(Board::whiteboard);
    CaptureSession::startEditing(desktop()->picture());
    EXPECT_EQ(CaptureSession::current(), session);
    EXPECT_EQ(session->windows(), windows);

    // Escape cancels: the overlays go, the clipboard and the folder stay untouched.
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitForEnd());
    // The window pointers are used after the session's end, so this loop relies on the overlays
    // being unmapped but not yet deleted when waitForEnd returns.
    for (const OverlayWindow *window : windows) {
        EXPECT_FALSE(window->isVisible());
        const std::optional<QByteArray> info = run(
            QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->contains("IsUnMapped"));
    }
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
    EXPECT_TRUE(saved().isEmpty());
    // Only a finished capture is remembered; a cancelled one stores no last region.
    EXPECT_FALSE(Prefs::lastRegion());
}

TEST_F(CaptureSessionTest, ADraggedRegionCopiesThoseScreenPixelsAndIsRemembered)
{
    struct Case {
        const char *screen;
        QPoint from;
        QPoint to;
    };
    // The same 200 × 150 region at the same place on each monitor: 1380 is 1280 + 100.
    const Case cases[] = {{"LEFT", {100, 100}, {300, 250}}, {"RIGHT", {1380, 100}, {1580, 250}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        // The pointer has to be on the monitor before the start, because its position then decides
        // which view has the keyboard.
        ASSERT_TRUE(moveTo(c.from));
        CaptureSession *session = startAndWait();
        ASSERT_NE(session, nullptr);
        OverlayView *view = viewOn(session, QString::fromLatin1(c.screen));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(session->focusedView(), view);
        ASSERT_TRUE(drag(c.from, c.to));
        ASSERT_TRUE(waitUntil([&] { return view->state().phase.is(Phase::Kind::selected); }));
        EXPECT_TRUE(view->toolbar()->isVisible());
        EXPECT_EQ(view->sizeLabel()->text(), QStringLiteral("200 × 150"));
        // Read while the session is alive, since the view may be gone once it has ended.
        const quint32 display = view->shot().displayID;
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(waitForEnd());

        const QImage copied = waitForClipboardPng();
        ASSERT_EQ(copied.size(), QSize(200, 150));
        // Zero differences also show that no border, handle or size label of the overlay gets into
        // the copy.
        EXPECT_EQ(
            differingPixels(copied, desktop()->picture().copy(QRect(c.from, QSize(200, 150)))), 0);
        EXPECT_EQ(toastText(), L(QStringLiteral("已复制到剪贴板")));
        const std::optional<LastRegion> last = Prefs::lastRegion();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->display, display);
        // Converts to the screen's own points from the bottom left: 1380 % 1280 = 100, and the
        // lower edge at 250 from the top is 800 − 250 = 550 from the bottom. Both cases give (100,
        // 550, 200, 150), so only the display ID tells them apart.
        EXPECT_EQ(last->rect, QRectF(c.from.x() % 1280, 800 - 250, 200, 150));
    }

    // The last region comes back on its own screen, which takes the keyboard.
    ASSERT_TRUE(moveTo({640, 400}));
    // The loop finished on RIGHT, so that is the stored region. The pointer now stands on LEFT,
    // which shows that the region's screen wins over the pointer's.
    CaptureSession *again = startAndWait(CaptureIntent::normal, Preselect::lastRegion());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->focusedView(), viewOn(again, QStringLiteral("RIGHT")));
    EXPECT_EQ(again->focusedView()->state().selection, QRectF(100, 550, 200, 150));
    EXPECT_FALSE(viewOn(again, QStringLiteral("LEFT"))->state().selection);
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(differingPixels(waitForClipboardPng(),
                              desktop()->picture().copy(QRect(1380, 100, 200, 150))),
              0);
}

TEST_F(CaptureSessionTest, CtrlSSavesAFreshlyNamedFileAndCopiesIt)
{
    ASSERT_NE(startAndWait(), nullptr);
    ASSERT_TRUE(drag({400, 300}, {520, 380}));
    ASSERT_TRUE(key(QStringLiteral("ctrl+s")));
    // The file is awaited rather than expected at once, as the key is handled only when this
    // process runs its events.
    ASSERT_TRUE(waitUntil([&] { return saved().size() == 1; }));
    const QString name = saved().first();
    // The pattern is anchored at both ends, so a counter or a second extension in the name would
    // fail it.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^Vistrel \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.png$)"))
            .match(name)
            .hasMatch())
        << name.toStdString();
    const QRect crop(400, 300, 120, 80);
    // The file and the clipboard are compared separately with the same crop: ctrl+s has to deliver
    // both.
    EXPECT_EQ(differingPixels(QImage(folder_.filePath(name)), desktop()->picture().copy(crop)), 0);
    EXPECT_EQ(differingPixels(waitForClipboardPng(), desktop()->picture().copy(crop)), 0);
    EXPECT_TRUE(waitUntil([&] { return toastText() == LF(QStringLiteral("已保存：%@"), {name}); }));
}

TEST_F(CaptureSessionTest, ARectangleChangesTheResultAndCtrlZRestoresThePlainCrop)
{
    const QRect crop(200, 200, 300, 200);
    // The first round proves that the rectangle reaches the result, the second that undo leaves no
    // trace of it. Without the first, a tool that draws nothing would pass.
    for (const bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undone" : "kept");
        CaptureSession *session = startAndWait();
        ASSERT_NE(session, nullptr);
        // QRect::bottomRight() is the last pixel inside, here (499, 399). Adding (1, 1) ends the
        // drag at (500, 400), which gives the full 300 × 200.
        ASSERT_TRUE(drag(crop.topLeft(), crop.bottomRight() + QPoint(1, 1)));
        OverlayView *view = session->focusedView();
        ASSERT_TRUE(waitUntil([&] { return view->toolbar()->isVisible(); }));
        IconButton *rect = view->toolButton(Tool::rect);
        ASSERT_NE(rect, nullptr);
        ASSERT_TRUE(clickOn(rect));
        // The next drag draws only if the tool is already chosen when its press arrives.
        ASSERT_TRUE(waitUntil([&] { return view->state().tool == Tool::rect; }));
        EXPECT_TRUE(rect->isOn());
        ASSERT_TRUE(drag({250, 250}, {400, 350}));
        ASSERT_TRUE(waitUntil([&] { return view->state().log.annotations().size() == 1; }));
        if (undo) {
            ASSERT_TRUE(key(QStringLiteral("ctrl+z")));
            ASSERT_TRUE(waitUntil([&] { return view->state().log.annotations().isEmpty(); }));
            EXPECT_TRUE(view->redoButton()->isEnabled());
        }
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(waitForEnd());
        const qint64 differing =
            differingPixels(waitForClipboardPng(), desktop()->picture().copy(crop));
        // The drawn rectangle is 150 × 100, so its outline is 2 × (150 + 100) = 500 pixels long
        // and a visible stroke must change more than that. After undo not a single pixel may
        // differ.
        if (undo)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 500);
        // Puts the marker back, or the second round could read the first round's image as its own.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_TRUE(waitUntil([] { return clipboardText() == QLatin1String("before"); }));
    }
}

TEST_F(CaptureSessionTest, ClickingAnotherProgramsWindowOrTheWindowUnderMouseIntentTakesIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("window.png"));
    QImage picture(QSize(320, 240), QImage::Format_RGB32);
    // A picture unlike the desktop's noise, so a crop of the wrong window can't match by chance.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    ASSERT_TRUE(picture.save(file));
    QProcess viewer;
    viewer.start(QStringLiteral("display"),
                 {QStringLiteral("-geometry"), QStringLiteral("+300+200"), QStringLiteral("-title"),
                  QStringLiteral("vistrel-test-window"), file});
    ASSERT_TRUE(viewer.waitForStarted());
    // Runs on each way out, including a failed assertion, so the viewer's window does not stay on
    // the desktop of later tests.
    const auto cleanup = qScopeGuard([&] {
        viewer.kill();
        viewer.waitForFinished();
    });
    // With --sync, xdotool itself waits until a window of that title is visible.
    ASSERT_TRUE(
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("vistrel-test-window")}));
    // Its frame as the window list reports it, in Qt's top-left points.
    const auto frameNow = [] {
        // Takes the first listed rectangle that holds (460, 320), the picture's centre: 300 + 160
        // and 200 + 120. The size is tested with ≥, because a window manager's frame may make it
        // larger than the 320 × 240 picture.
        for (const QRectF &r : Capturer::windowRects()) {
            const QRect q = ScreenLayout::current().flip(r).toRect();
            if (q.width() >= 320 && q.height() >= 240 && q.contains(QPoint(460, 320)))
                return q;
        }
        // A null rectangle means that the window is not listed yet; the wait below tests for it.
        return QRect();
    };
    ASSERT_TRUE(waitUntil([&] { return !frameNow().isNull(); }, 20000));
    ASSERT_TRUE(moveTo({460, 320}));
    // The reference is a shot of the whole screen, because the noise picture does not contain the
    // viewer. It is taken before the capture starts, so no overlay is in it.
    const QImage screen = importRoot();

    // The hotkey intent: takes the window under the pointer and finishes at once.
    CaptureSession::start(CaptureIntent::windowUnderMouse);
    ASSERT_TRUE(waitUntil([] { return CaptureSession::current() == nullptr; }));
    const QImage intent = waitForClipboardPng();
    // The frame is read again after the capture, so the crop below is taken where the window list
    // now puts the window.
    const QRect frame = frameNow();
    ASSERT_EQ(intent.size(), frame.size());
    EXPECT_EQ(differingPixels(intent, screen.copy(frame)), 0);
    const std::optional<LastRegion> last = Prefs::lastRegion();
    ASSERT_TRUE(last);
    // The flip to a bottom-left origin: an undecorated frame at y 200 and 240 high would give 800
    // − 200 − 240 = 360.
    EXPECT_EQ(last->rect,
              QRectF(frame.x(), 800 - frame.y() - frame.height(), frame.width(), frame.height()));

    // A plain click while hovering takes the same window.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(waitUntil([] { return clipboardText() == QLatin1String("before"); }));
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    // The move and the click come without any drag between press and release. The 10 pixels from
    // the old position make sure that the overlay gets a pointer move before the press.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("470"), QStringLiteral("330"),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return session->focusedView()->state().selection.has_value(); }));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(differingPixels(waitForClipboardPng(), screen.copy(frame)), 0);
}

TEST_F(CaptureSessionTest, DoubleAltSavesAndOpensASlowPairDoesNot)
{
    // The chosen viewer: started through the tests' launcher, which notes it and runs nothing.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("viewer.sh"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The block closes the file here, so its content is written out before the permissions
        // change and the path is handed on.
        f.write("#!/bin/sh\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Prefs::setOpenWithApp(script);
    // The recorder is shared by the process and may still hold calls of earlier tests.
    launches().calls.clear();

    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(drag({600, 300}, {700, 400}));
    // The first pair presses Alt twice with 600 ms between, the second with 60 ms. Only the time
    // between the presses differs, so that is what decides.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("600"),
                         QStringLiteral("alt"), QStringLiteral("alt")}));
    EXPECT_EQ(CaptureSession::current(), session); // 0.6 s apart: nothing

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"),
                         QStringLiteral("alt"), QStringLiteral("alt")}));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(waitUntil([&] { return !launches().calls.isEmpty(); }));
    ASSERT_EQ(saved().size(), 1);
    // The chosen viewer has to get the full path of the saved file as its only argument. Comparing
    // the whole list below also rules out a second launch.
    const LaunchRecorder::Call viewer{
        QStringLiteral("start"), script, {folder_.filePath(saved().first())}};
    EXPECT_EQ(launches().calls, QList<LaunchRecorder::Call>{viewer});
    EXPECT_EQ(differingPixels(waitForClipboardPng(), desktop()->picture().copy(600, 300, 100, 100)),
              0);
    EXPECT_EQ(toastText(),
              LF(QStringLiteral("已保存，用「%@」打开"), {QStringLiteral("viewer.sh")}));
    Prefs::setOpenWithApp(std::nullopt);
}

TEST_F(CaptureSessionTest, CCopiesTheColourUnderThePointer)
{
    // One plain colour over the noise: every pixel near the pointer is the same, so the expected
    // value does not hang on hitting one exact pixel.
    PictureWindow patch(QRect(600, 300, 100, 100), overrideRedirect(), QColor(10, 200, 30));
    patch.show();
    ASSERT_TRUE(waitUntilShown(patch.picture(), QPoint(600, 300)));
    ASSERT_TRUE(moveTo({650, 350}));
    ASSERT_NE(startAndWait(), nullptr);
    // One pixel further, so that the overlay sees the pointer move after it has come up.
    ASSERT_TRUE(moveTo({651, 351}));
    ASSERT_TRUE(key(QStringLiteral("c")));
    // Formatted with the current colour format, so the test holds whichever one is set.
    const QString expected = ColorFormat::current().format(10, 200, 30);
    EXPECT_TRUE(waitUntil([&] { return clipboardText() == expected; }));
    EXPECT_TRUE(toastText().contains(expected));
    EXPECT_NE(CaptureSession::current(), nullptr); // the capture goes on
}

TEST_F(CaptureSessionTest, FixedSizeSelectsPresetPixelsAroundThePointer)
{
    Prefs::setPresetWidth(400);
    Prefs::setPresetHeight(300);
    ASSERT_TRUE(moveTo({640, 400}));
    CaptureSession *session = startAndWait(CaptureIntent::normal, Preselect::fixedSize());
    ASSERT_NE(session, nullptr);
    OverlayView *left = viewOn(session, QStringLiteral("LEFT"));
    // The size is centred on the pointer: 640 − 200 = 440, and with y from the bottom (800 − 400)
    // − 150 = 250. As the pointer is at mid-height, the top edge is also 250 from the top, which
    // is why the crop below uses the same numbers.
    EXPECT_EQ(left->state().selection, QRectF(440, 250, 400, 300));
    EXPECT_TRUE(left->toolbar()->isVisible());
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(differingPixels(waitForClipboardPng(), desktop()->picture().copy(440, 250, 400, 300)),
              0);
}

TEST_F(CaptureSessionTest, AWhiteboardOpensOnThePointersScreenWithThePen)
{
    Prefs::setColorIndex(6); // white: switched to near-black on a white board
    ASSERT_TRUE(moveTo({1900, 400}));
    CaptureSession::startBoard(Board::whiteboard);
    ASSERT_TRUE(waitUntil([] { return overlaysShown(CaptureSession::current()); }));
    CaptureSession *session = CaptureSession::current();
    // A board opens one overlay, on the pointer's screen, where a normal capture opens one per
    // screen.
    ASSERT_EQ(session->views().size(), 1);
    OverlayView *view = session->views().first();
    EXPECT_EQ(view->shot().screen->name(), QStringLiteral("RIGHT"));
    EXPECT_EQ(view->state().tool, Tool::pen);
    EXPECT_EQ(view->state().colorIndex, 7);
    // The board is selected whole from the start, so Return copies it without a region being
    // dragged first.
    EXPECT_EQ(view->state().selection, QRectF(0, 0, 1280, 800));
    EXPECT_EQ(toastText(), L(QStringLiteral("随手画，回车复制，Esc 退出")));
    // An overlay can be on screen before it holds the keyboard, and a Return sent in between would
    // go elsewhere.
    ASSERT_TRUE(waitUntil([&] { return session->windows().first()->hasKeyboardGrab(); }));
    // On the board this runs from (220, 300) to (420, 500), as RIGHT starts at x 1280. Its
    // midpoint is (320, 400), the pixel tested for the stroke below.
    ASSERT_TRUE(drag({1500, 300}, {1700, 500}));
    ASSERT_TRUE(waitUntil([&] { return view->state().log.annotations().size() == 1; }));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    const QImage board = waitForClipboardPng();
    ASSERT_EQ(board.size(), QSize(1280, 800));
    EXPECT_EQ(board.pixelColor(10, 10), QColor(252, 252, 252));
    EXPECT_LT(board.pixelColor(320, 400).lightness(), 150); // on the stroke
    // The colour index is a stored preference that SetUp does not reset.
    Prefs::setColorIndex(0);
}

TEST_F(CaptureSessionTest, AnOpenedImageIsSelectedOnADarkCanvas)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    ASSERT_TRUE(moveTo({640, 400}));
    CaptureSession::startEditing(image);
    ASSERT_TRUE(waitUntil([] { return overlaysShown(CaptureSession::current()); }));
    OverlayView *view = CaptureSession::current()->views().first();
    // Centred across: (1280 − 400) / 2 = 440. The middle in height would be (800 − 300) / 2 = 250,
    // so the image sits 30 points above it.
    EXPECT_EQ(view->state().selection, QRectF(440, 280, 400, 300));
    // The image takes the place of the desktop's windows as the one window rectangle of this
    // overlay.
    EXPECT_EQ(view->state().windowRects, QList<QRectF>({QRectF(440, 280, 400, 300)}));
    ASSERT_TRUE(waitUntil([] {
        const CaptureSession *s = CaptureSession::current();
        return s->windows().first()->hasKeyboardGrab();
    }));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    // The copy is the opened image alone, at its own size, with nothing of the canvas around it.
    EXPECT_EQ(differingPixels(waitForClipboardPng(), image), 0);
}

// Showing the overlay paints the screen once: the bars shown with it add no second paint
// (which would first wait for the server to have read the whole first one).
TEST_F(CaptureSessionTest, AnOverlayIsPaintedOnceWhenItIsShown)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    ASSERT_TRUE(moveTo({640, 400}));
    CaptureSession::startEditing(image);
    OverlayView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const CaptureSession *s = CaptureSession::current();
        if (!overlaysShown(s) || !s->windows().first()->hasKeyboardGrab())
            return false;
        // The view is fetched inside the wait, because it exists only once the session is up.
        view = s->views().first();
        return view->toolbar()->isVisible() && view->paintedPixels() > 0;
    }));
    // Whatever was queued with the showing has been delivered by now.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // The count adds up painted areas, 1280 × 800 = 1,024,000 for the whole view. Even a small
    // second repaint would push it over.
    EXPECT_EQ(view->paintedPixels(), qint64(view->width()) * view->height());
}

// An opened image may be hundreds of megabytes: giving that memory back takes the thread
// that drops the last copy tens of milliseconds, so the end of the capture leaves it to the
// work pool.
TEST_F(CaptureSessionTest, AnOpenedImageIsFreedOffTheMainThreadWhenItsCaptureEnds)
{
    // The image's clean-up is a plain function pointer, so its lambda can't capture and needs a
    // static to report through. It is atomic because the pool's thread writes it while this one
    // reads.
    static std::atomic<QThread *> freedOn{nullptr};
    // The static keeps its value if the test is run again in the same process.
    freedOn = nullptr;
    constexpr int width = 400;
    constexpr int height = 300;
    auto *pixels = new uchar[width * height * 4];
    std::fill(pixels, pixels + width * height * 4, uchar(0x80));
    // The image borrows the buffer, and QImage calls the clean-up when the last copy that shares
    // it goes. The buffer is 400 × 300 × 4 = 480,000 bytes.
    QImage image(
        pixels, width, height, width * 4, QImage::Format_RGB32,
        [](void *data) {
            freedOn = QThread::currentThread();
            delete[] static_cast<uchar *>(data);
        },
        pixels);
    ASSERT_TRUE(moveTo({640, 400}));
    CaptureSession::startEditing(image);
    // While the test held its own copy, the session's could not be the last one and the clean-up
    // would not run at the end of the capture.
    image = QImage(); // as the opener lets go of it
    ASSERT_TRUE(waitUntil([] {
        const CaptureSession *s = CaptureSession::current();
        return overlaysShown(s) && s->windows().first()->hasKeyboardGrab();
    }));
    // Still in use: the session shares these pixels. If it had made a deep copy, dropping the
    // test's image would already have freed them here, on the main thread.
    EXPECT_EQ(freedOn.load(), nullptr);
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitForEnd());
    // The capture may be over before the pool has run the job, so the release gets a wait of its
    // own.
    ASSERT_TRUE(waitUntil([] { return freedOn.load() != nullptr; }));
    EXPECT_NE(freedOn.load(), qApp->thread());
}

TEST_F(CaptureSessionTest, RightClickResetsTheSelectionThenEndsTheCapture)
{
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    OverlayView *view = session->focusedView();
    ASSERT_TRUE(drag({100, 100}, {300, 300}));
    ASSERT_TRUE(waitUntil([&] { return view->state().selection.has_value(); }));
    // Button 3 with a selection present takes the view back to idle and keeps the session. The
    // same click on an idle view ends it.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(waitUntil([&] { return view->state().isIdle(); }));
    EXPECT_FALSE(view->state().selection);
    EXPECT_FALSE(view->toolbar()->isVisible());
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
}

TEST_F(CaptureSessionTest, OnlyThePointersScreenIsActiveAndTheOtherIgnoresClicksOnceARegionExists)
{
    // Starts on RIGHT, against the fixture's default, so the focus can't be on the first view by
    // accident.
    ASSERT_TRUE(moveTo({1900, 400}));
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    OverlayView *left = viewOn(session, QStringLiteral("LEFT"));
    OverlayView *right = viewOn(session, QStringLiteral("RIGHT"));
    EXPECT_EQ(session->focusedView(), right);
    // The view that is not under the pointer is passive, but only until the pointer comes over to
    // it.
    EXPECT_TRUE(left->state().passive);
    EXPECT_FALSE(right->state().passive);

    // While both are idle the pointer takes the focus along.
    ASSERT_TRUE(moveTo({600, 400}));
    ASSERT_TRUE(waitUntil([&] { return session->focusedView() == left; }));
    ASSERT_TRUE(drag({100, 100}, {300, 300}));
    ASSERT_TRUE(waitUntil([&] { return left->state().selection.has_value(); }));

    // Now the right screen keeps out of it.
    ASSERT_TRUE(drag({1500, 100}, {1700, 300}));
    ASSERT_TRUE(moveTo({1600, 500}));
    EXPECT_EQ(session->focusedView(), left);
    EXPECT_TRUE(right->state().isIdle());
    EXPECT_FALSE(right->state().selection);
    ASSERT_TRUE(key(QStringLiteral("Escape"))); // the keys stayed with the left screen
    ASSERT_TRUE(waitForEnd());
}

TEST_F(CaptureSessionTest, PointerMovesRepaintOnlyTheMagnifierAndDrawingOnlyTheLiveView)
{
    ASSERT_TRUE(moveTo({600, 400}));
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    OverlayView *view = session->focusedView();
    ClosureView *mag = view->magnifierView();
    // The magnifier's own draw counter is what the later waits compare against; above zero means
    // that it has been painted at least once.
    ASSERT_TRUE(waitUntil([&] { return mag->isVisible() && mag->drawCount() > 0; }));
    // Once a move has been drawn, the first paints of the new window are done.
    const int shown = mag->drawCount();
    ASSERT_TRUE(moveTo({602, 401}));
    ASSERT_TRUE(waitUntil([&] { return mag->drawCount() > shown; }));

    const qint64 paintedBefore = view->paintedPixels();
    const int magBefore = mag->drawCount();
    // Ten moves along a slope, so that the magnifier's frame changes in both directions.
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(moveTo({600 + 7 * i, 400 + 3 * i}));
    // Moves that arrive close together can be merged into one repaint, so three redraws are enough
    // here and ten can't be required.
    ASSERT_TRUE(waitUntil([&] { return mag->drawCount() >= magBefore + 3; }));
    const QSize frame = mag->size();
    // Each move repaints at most the magnifier's old and new frames, never the screen.
    EXPECT_LE(view->paintedPixels() - paintedBefore,
              qint64(10) * 2 * frame.width() * frame.height());

    // Drawing a shape redraws the live view only; the committed annotations stay as drawn.
    ASSERT_TRUE(drag({100, 100}, {700, 600}));
    ASSERT_TRUE(waitUntil([&] { return view->state().phase.is(Phase::Kind::selected); }));
    // The tool is chosen by a direct call, so the pointer does not have to travel over the tool
    // bar.
    view->toolClicked(int(Tool::pen));
    ASSERT_TRUE(drag({200, 200}, {300, 300}));
    // The first stroke ended (its press and its release each redraw the annotations) and is
    // drawn: nothing of it is left to count against the second.
    ClosureView *annotations = view->annotationView();
    ASSERT_TRUE(waitUntil([&] {
        return view->state().log.annotations().size() == 1 &&
               view->state().phase.is(Phase::Kind::selected) && !view->state().liveAnno &&
               annotations->drawCount() > 0 && !annotations->drawPending();
    }));
    const int annotationDraws = annotations->drawCount();
    const int liveDraws = view->liveView()->drawCount();
    // The button is pressed and stays down, so the stroke is live during the moves below and
    // nothing is committed while the draws are counted.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("400"),
                         QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(moveTo({400 + 20 * i, 400 - 10 * i}));
    // As with the magnifier, five moves may be merged into fewer draws.
    ASSERT_TRUE(waitUntil([&] { return view->liveView()->drawCount() >= liveDraws + 3; }));
    EXPECT_EQ(annotations->drawCount(), annotationDraws + 1); // the press only
    // The release turns the live stroke into the second annotation, and leaves no button held down
    // for the next test.
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return view->state().log.annotations().size() == 2; }));
}

// A capture hotkey pressed while the overlay closes (the final image is being made) reaches
// the overlay as a key, as it holds the keyboard: it is announced once the overlay windows are
// off the screen, not lost. A session that goes on (the image could not be made) drops it.
TEST_F(CaptureSessionTest, AHotkeyPressedWhileTheOverlayClosesIsAnnouncedOnceItHasGone)
{
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(drag({200, 200}, {500, 400}));
    ASSERT_TRUE(waitUntil([&] { return session->focusedView()->state().selection.has_value(); }));
    // The overlays may be deleted while the session ends, so they are watched through QPointers,
    // and a deleted window counts as not shown.
    QList<QPointer<OverlayWindow>> windows;
    for (OverlayWindow *window : session->windows())
        windows.append(window);
    const auto shown = [&] {
        return std::any_of(windows.cbegin(), windows.cend(), [](const auto &window) {
            return window && window->windowHandle() && window->windowHandle()->isExposed();
        });
    };
    QStringList announced;
    bool shownWhenAnnounced = false;
    // The slot writes to local variables by reference. The guard below is declared after them and
    // so runs before they go, which cuts the connection in time.
    const QMetaObject::Connection connection = QObject::connect(
        CaptureSession::events(), &CaptureEvents::hotKeyWhileClosing, [&](const QString &action) {
            announced << action;
            // Sampled at the moment of the signal; a check after the wait would miss an overlay
            // that was still up when the hotkey was announced.
            shownWhenAnnounced = shown();
        });
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(connection); });

    // The image could not be made: the session goes on, and the key is not kept for later.
    session->setBusy(true);
    ASSERT_TRUE(key(QStringLiteral("alt+a")));
    ASSERT_TRUE(waitUntil([&] { return session->pendingHotKey() == HotKeys::capture().id; }));
    session->setBusy(false);
    EXPECT_TRUE(session->pendingHotKey().isEmpty());

    // A key that is no hotkey is not kept; the hotkey is, and runs once the overlay is gone.
    session->setBusy(true);
    // Keys arrive in the order sent, so once alt+a is pending alt+q has been handled too. The list
    // with a single entry below shows that it was not announced.
    ASSERT_TRUE(key(QStringLiteral("alt+q")));
    ASSERT_TRUE(key(QStringLiteral("alt+a")));
    ASSERT_TRUE(waitUntil([&] { return session->pendingHotKey() == HotKeys::capture().id; }));
    // Ends the session while it is still busy. Calling setBusy(false) first would have dropped the
    // key, as the part above shows.
    session->end();
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    EXPECT_EQ(announced, QStringList{HotKeys::capture().id});
    EXPECT_FALSE(shownWhenAnnounced) << "announced while the old overlay was still on screen";
    EXPECT_EQ(CaptureSession::current(), nullptr);
}

TEST_F(CaptureSessionTest, AnInstalledOptionsRowShowsSixPointsUnderTheToolbar)
{
    // The hook fills the options bar and shows it itself. It belongs to the whole process, so the
    // guard empties it again for the tests that follow.
    OverlayHooks::shared().optionsBar = [](OverlayView &, HUDPanel &bar) {
        layoutRow({hudLabel(QStringLiteral("options"), 12, &bar)}, &bar, 36, 8, 4);
        bar.show();
    };
    const auto reset = qScopeGuard([] { OverlayHooks::shared().optionsBar = nullptr; });
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    OverlayView *view = session->focusedView();
    ASSERT_TRUE(drag({300, 200}, {700, 400}));
    ASSERT_TRUE(waitUntil([&] { return view->toolbar()->isVisible(); }));
    // No tool is chosen yet, so the bar stays hidden although the hook is installed.
    EXPECT_FALSE(view->optionsBar()->isVisible());
    IconButton *pen = view->toolButton(Tool::pen);
    ASSERT_TRUE(clickOn(pen));
    ASSERT_TRUE(waitUntil([&] { return view->optionsBar()->isVisible(); }));
    const QRect toolbar = view->toolbar()->geometry();
    const QRect options = view->optionsBar()->geometry();
    // The drag ended at y 400, and the tool bar starts 8 below that edge.
    EXPECT_EQ(toolbar.top(), 400 + 8);
    // bottom() is the last row inside, hence the + 1. A tool bar 40 high would end at 448 and put
    // the options bar at 454.
    EXPECT_EQ(options.top(), toolbar.bottom() + 1 + 6);
    EXPECT_EQ(options.right(), toolbar.right()); // right-aligned with the toolbar
    // Choosing no tool hides it again.
    view->toolClicked(int(Tool::pen));
    EXPECT_FALSE(view->optionsBar()->isVisible());
}

TEST_F(CaptureSessionTest, TheOverlayShowsTheSelectionUndimmedOverTheDimmedScreen)
{
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(drag({200, 200}, {500, 400}));
    OverlayView *view = session->focusedView();
    ASSERT_TRUE(waitUntil([&] { return view->toolbar()->isVisible(); }));
    // Takes the pointer, and with it the magnifier, out of the areas compared below.
    ASSERT_TRUE(moveTo({1000, 700}));
    const QImage &original = desktop()->picture();
    // The expected picture comes from the overlay's own dimming function, so this test checks
    // where the dimming is applied and not how strong it is.
    const QImage dim = OverlayView::dimmed(original);
    ASSERT_TRUE(waitUntil([&] {
        // The last area compared starts at x 1300 and so lies on RIGHT: the passive screen is
        // dimmed as well.
        const QImage shown = importRoot();
        // Inside the hole, away from the border and handles; outside, away from the bars.
        return differingPixels(shown.copy(210, 210, 280, 180), original.copy(210, 210, 280, 180)) ==
                   0 &&
               differingPixels(shown.copy(20, 500, 150, 250), dim.copy(20, 500, 150, 250)) == 0 &&
               differingPixels(shown.copy(1300, 100, 500, 500), dim.copy(1300, 100, 500, 500)) == 0;
    }));
}

// Screens of different scales: run again in a child process whose right screen has scale 2.
TEST(MixedScales, ACropOnAScaleTwoScreenKeepsEveryDevicePixel)
{
    // The child's filter leaves this test out, but a child run with another filter would otherwise
    // start children of its own.
    if (qEnvironmentVariableIsSet("VISTREL_SCALED_CHILD"))
        GTEST_SKIP() << "this is the child";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt reads the scale factors when the application starts, so they can't be changed in this
    // process.
    env.insert(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("LEFT=1;RIGHT=2"));
    env.insert(QStringLiteral("VISTREL_SCALED_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ScaledChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    // Waiting this way keeps handling events, which QProcess needs to notice the exit. The limit
    // of 120 s covers the child's start and its whole test.
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // A run in which the test was skipped or no test matched the filter also exits with 0, so the
    // output has to name one passed test.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

TEST(ScaledChild, RightScreenAtScaleTwo)
{
    if (!qEnvironmentVariableIsSet("VISTREL_SCALED_CHILD"))
        GTEST_SKIP() << "runs in the child of MixedScales";
    QScreen *right = nullptr;
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String("RIGHT"))
            right = screen;
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(right->devicePixelRatio(), 2);

    // Noise on the right screen (its points are 2 × 2 pixels).
    PictureWindow picture(right->geometry(), overrideRedirect());
    picture.show();
    ASSERT_TRUE(
        waitUntil([&] { return picture.windowHandle() && picture.windowHandle()->isExposed(); }));
    QImage before;
    // Waits for the noise itself. A point is 2 × 2 pixels here, so columns 1400 and 1402 belong to
    // neighbouring points, which differ in the noise but not on a plain background.
    ASSERT_TRUE(waitUntil([&] {
        before = importRoot();
        return !before.isNull() && before.pixel(1400, 100) != before.pixel(1402, 100);
    }));

    ASSERT_TRUE(moveTo({1400, 100}));
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    OverlayView *view = session->focusedView();
    ASSERT_EQ(view->shot().screen, right);
    EXPECT_EQ(view->state().scale, 2);
    // The view counts in points: 1280 × 800 pixels at scale 2 are 640 × 400.
    EXPECT_EQ(view->state().bounds, QSizeF(right->geometry().size()));
    // 200 × 150 device pixels are 100 × 75 points.
    ASSERT_TRUE(drag({1400, 100}, {1600, 250}));
    ASSERT_TRUE(waitUntil([&] { return view->state().phase.is(Phase::Kind::selected); }));
    EXPECT_EQ(view->state().selection->size(), QSizeF(100, 75));
    // The label gives device pixels, 2 × 100 by 2 × 75, while the selection itself is kept in
    // points.
    EXPECT_EQ(view->sizeLabel()->text(), QStringLiteral("200 × 150"));
    ASSERT_TRUE(moveTo({2400, 700}));
    const QImage dim = OverlayView::dimmed(before);
    ASSERT_TRUE(waitUntil([&] {
        const QImage shown = importRoot();
        // Compares from 10 pixels inside the selection's edges, clear of the border: 1410 to 1590
        // across and 110 to 240 down.
        return differingPixels(shown.copy(1410, 110, 180, 130), before.copy(1410, 110, 180, 130)) ==
                   0 &&
               differingPixels(shown.copy(1700, 400, 300, 200), dim.copy(1700, 400, 300, 200)) == 0;
    }));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    const QImage copied = waitForClipboardPng();
    // A crop taken in points would be 100 × 75 and would have lost three of every four pixels.
    ASSERT_EQ(copied.size(), QSize(200, 150));
    EXPECT_EQ(differingPixels(copied, before.copy(1400, 100, 200, 150)), 0);
}

TEST_F(CaptureSessionTest, AScreenGoingAwayEndsTheCapture)
{
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->views().size(), 2);
    // The monitor is a setting of the X server and outlives this test. The guard puts RIGHT back
    // at x 1280 and waits until Qt sees two screens, because the other tests need both.
    const auto restore = qScopeGuard([] {
        run(QStringLiteral("xrandr"),
            {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
             QStringLiteral("1280/338x800/212+1280+0"), QStringLiteral("none")});
        waitUntil([] { return QGuiApplication::screens().size() == 2; });
    });
    ASSERT_TRUE(
        run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")}));
    // No key is sent: the session has to end by itself when its screen goes.
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(QGuiApplication::screens().size(), 1);
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
}

TEST_F(CaptureSessionTest, PinningAndFramingGetThePlainCropWhateverTheCornerAndShadow)
{
    // With these settings a copied result would no longer be the plain crop, so an exact match
    // below shows that the pin does not go through them.
    Prefs::setCornerRadius(20);
    Prefs::setShadow(true);
    // Closes the windows on each way out, as a pin or a frame window left open would cover the
    // noise that later tests compare with.
    const auto closeAll = qScopeGuard([] {
        for (PinWindow *pin : PinWindow::openPins())
            pin->close();
        for (ShellWindow *window : ShellWindow::openWindows())
            window->close();
    });
    const QRect crop(400, 300, 200, 100);

    // The pin button: a pinned copy where the selection was.
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    // Ends at (600, 400), one past the last pixel inside, for the full 200 × 100.
    ASSERT_TRUE(drag(crop.topLeft(), crop.bottomRight() + QPoint(1, 1)));
    OverlayView *view = session->focusedView();
    ASSERT_TRUE(waitUntil([&] { return view->toolbar()->isVisible(); }));
    ASSERT_TRUE(view->pinButton()->isEnabled());
    ASSERT_TRUE(clickOn(view->pinButton()));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(PinWindow::openPins().size(), 1);
    const PinWindow *pin = PinWindow::openPins().first();
    EXPECT_EQ(differingPixels(pin->image(), desktop()->picture().copy(crop)), 0);
    EXPECT_EQ(pin->image().pixelColor(0, 0).alpha(), 255); // no rounded corner
    EXPECT_TRUE(waitUntil([&] { return pin->isVisible(); }));
    // The pin lies exactly over the region it was taken from, so its window has no margin around
    // the image.
    EXPECT_EQ(pin->geometry().topLeft(), crop.topLeft());

    // The shell intent: the region goes to the frame window as soon as it is chosen.
    ASSERT_NE(startAndWait(CaptureIntent::shell), nullptr);
    // With this intent the drag alone finishes the capture; no Return follows.
    ASSERT_TRUE(drag(crop.topLeft(), crop.bottomRight() + QPoint(1, 1)));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(waitUntil([] { return ShellWindow::openWindows().size() == 1; }));
    // Still the marker from SetUp: neither pinning nor framing touches the clipboard.
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
    // Flipped to the bottom left: 800 − 300 − 100 = 400, which here happens to equal x.
    EXPECT_EQ(Prefs::lastRegion()->rect, QRectF(400, 400, 200, 100));
}

TEST_F(CaptureSessionTest, KeysReachTheOverlayUnderThePointerAfterItMovesToTheOtherScreen)
{
    // The capture starts with the keyboard on one screen; the pointer then moves to the other
    // one, whose overlay takes the keyboard, and a selection there is nudged with the arrows.
    struct Case {
        const char *start;
        const char *target;
        QPoint pointer;
    };
    const Case cases[] = {{"LEFT", "RIGHT", {1920, 400}}, {"RIGHT", "LEFT", {640, 400}}};
    // The X server's focus window, which input methods serve.
    const auto xFocusIs = [](const OverlayView *view) {
        // xdotool prints the window's number in decimal with a line break, which trimmed()
        // removes. Output that is no number converts to 0, and that is no window's ID.
        const std::optional<QByteArray> focus =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
        return focus && focus->trimmed().toULongLong() == view->window()->winId();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(
            moveTo(c.start == QLatin1String("LEFT") ? QPoint(640, 400) : QPoint(1920, 400)));
        CaptureSession *session = startAndWait();
        ASSERT_NE(session, nullptr);
        OverlayView *first = viewOn(session, QString::fromLatin1(c.start));
        OverlayView *target = viewOn(session, QString::fromLatin1(c.target));
        ASSERT_EQ(session->focusedView(), first);

        ASSERT_TRUE(moveTo(c.pointer));
        ASSERT_TRUE(waitUntil([&] { return session->focusedView() == target; }));
        EXPECT_TRUE(waitUntil([&] { return xFocusIs(target); }));
        // For RIGHT the drag runs from (1720, 250) to (1820, 330), a region of 100 × 80 that stays
        // clear of the screen's edges.
        const QPoint from = c.pointer - QPoint(200, 150);
        ASSERT_TRUE(drag(from, from + QPoint(100, 80)));
        ASSERT_TRUE(waitUntil([&] { return target->state().phase.is(Phase::Kind::selected); }));
        // Copied before any arrow key is sent, as the base that the nudges are measured from.
        const QRectF selected = *target->state().selection;

        // A menu of the target overlay borrows the keyboard and gives it back on closing.
        ASSERT_TRUE(waitUntil([&] { return target->moreButton()->isVisible(); }));
        ASSERT_TRUE(clickOn(target->moreButton()));
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        ASSERT_TRUE(key(QStringLiteral("Escape")));
        // The arrow must wait until the menu has closed, or the menu would take it.
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        ASSERT_TRUE(key(QStringLiteral("Right")));

        // A focus change that lands late on the other overlay (its activation deferred until
        // it was mapped, the focus coming back after a pop-up) must not take the keys away.
        ASSERT_TRUE(
            xdotool({QStringLiteral("windowfocus"), QString::number(first->window()->winId())}));
        ASSERT_TRUE(key(QStringLiteral("shift+Up")));
        ASSERT_TRUE(waitUntil([&] {
            // Right moves the selection by 1 and shift+Up by 10, upwards being positive as y
            // counts from the bottom. If the key after the menu were lost the shift would be (0,
            // 10), and if the one after the focus change were lost, (1, 0).
            return target->state().selection == selected.translated(1, 10);
        })) << "the selection stayed at "
            << target->state().selection->x() << "," << target->state().selection->y();
        EXPECT_FALSE(first->state().selection);
        // The focus has to return to the target both for the X server and for Qt, since the two
        // can disagree for a while after a change.
        EXPECT_TRUE(waitUntil([&] {
            return xFocusIs(target) &&
                   QGuiApplication::focusWindow() == target->window()->windowHandle();
        }));

        // Ends this session, so the next case gets a new one that starts on its own screen.
        ASSERT_TRUE(key(QStringLiteral("Escape")));
        ASSERT_TRUE(waitForEnd());
    }
}

/*
 * Drives the running program with simulated keys and mouse drags, and judges it by what reaches
 * the clipboard, the save folder and its log. The usual path is to fill the screens with noise,
 * grab the root window as a reference, open the overlays, drag a selection, finish with a key, and
 * compare the result pixel by pixel with the same rectangle of the reference. That reference has
 * to be grabbed before the overlays open, or it would show them instead of the desktop. Tests that
 * capture twice wait for the first capture to be over before they judge the second.
 */
#include "e2e/E2eSupport.h"

#include "core/Localization.h"
#include "support/ClipboardRequestor.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <csignal>

using namespace vistrel;
using namespace vistrel::e2e;

namespace {

// Lists plain files by name, without folders. A folder that does not exist gives an empty list, so
// "nothing saved" holds whether or not the program has created it.
QStringList savedFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Whether every differing pixel lies on the outline of `rect` give or take `band` pixels.
bool differencesOnlyAlong(const QImage &a, const QImage &b, const QRect &rect, int band)
{
    // The allowed differences lie inside `outer` but not inside `inner`, a frame around the
    // outline. A 150 by 120 rectangle with a band of 8 gives an outer size of 166 by 136 and an
    // inner one of 134 by 104.
    const QRect outer = rect.adjusted(-band, -band, band, band);
    const QRect inner = rect.adjusted(band, band, -band, -band);
    // One common format, and the mask below that drops the top byte, leave just red, green and
    // blue to compare, so alpha cannot count as a difference.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            if ((x.pixel(col, row) & 0xffffff) == (y.pixel(col, row) & 0xffffff))
                continue;
            if (!outer.contains(col, row) || inner.contains(col, row))
                return false;
        }
    }
    return true;
}

} // namespace

TEST_F(E2eTest, CaptureHotkeyOpensOneOverlayPerScreenAndASecondPressAddsNothing)
{
    ASSERT_TRUE(openOverlays(QPoint(640, 400)));
    // Compared as sets of rectangles, so the order in which the windows and the screens are listed
    // does not matter.
    QSet<QRect> covered;
    const QList<XWindow> overlays = app.overlays();
    for (const XWindow &overlay : overlays)
        covered.insert(overlay.rect);
    QSet<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.insert(screen->geometry());
    EXPECT_EQ(covered, screens);

    // The overlays are still open at this point, so this press meets a capture in progress.
    ASSERT_TRUE(test::key(QStringLiteral("alt+a")));
    // Escape goes after the second press through the same keyboard: once the capture has
    // closed, the second press has been handled too.
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("关闭截图界面")));
    ASSERT_TRUE(app.waitForOverlays(0));
    // Counts over the whole log, so an overlay that opened and closed again between two looks at
    // the window list would still show up as a second entry.
    EXPECT_EQ(app.logMessages().filter(QStringLiteral("打开截图界面")).size(), 1);
    EXPECT_EQ(app.overlays().size(), 0);
}

TEST_F(E2eTest, DragThenReturnCopiesThatCropOfTheFrozenScreen)
{
    // Noise makes neighbouring places differ, so a crop that is off by even a pixel fails the
    // comparison; on a plain desktop it could pass.
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(openOverlays(QPoint(100, 100)));
    // The end point of the drag is exclusive: from (100, 100) to (300, 250) gives 200 by 150
    // pixels, the size expected of the copy.
    ASSERT_TRUE(test::drag(QPoint(100, 100), QPoint(300, 250)));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage copied = test::waitForClipboardPng();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), QSize(200, 150));
    EXPECT_EQ(test::differingPixels(copied, before.copy(100, 100, 200, 150)), 0);
    EXPECT_TRUE(app.waitForOverlays(0));
    EXPECT_TRUE(savedFiles(app.saveDir()).isEmpty()) << "auto-save is off";
}

// Copies `region` with a drag and Return while `manager` watches the clipboard's owners,
// and asks the program to quit the moment the copy is announced.
static void copyThenQuit(VistrelApp &app, test::ClipboardRequestor &manager, const QRect &region)
{
    // Watching starts before the capture, so the change of owner that the copy causes cannot be
    // missed.
    manager.watchOwners();
    ASSERT_TRUE(test::moveTo(region.topLeft()) && test::key(QStringLiteral("alt+a")) &&
                app.waitForOverlays(QGuiApplication::screens().size()));
    // QRect's bottomRight() is the last pixel inside the rectangle, one short of the edge. Adding
    // (1, 1) makes the drag cover the full width and height of `region`.
    ASSERT_TRUE(test::drag(region.topLeft(), region.bottomRight() + QPoint(1, 1)));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    // The new owner is the sign that the copy has been announced. The signal follows directly,
    // without first asking for the image, because a request here would have the contents delivered
    // before the quit.
    ASSERT_NE(manager.waitForNewOwner(20000), xcb_window_t(XCB_WINDOW_NONE));
    ::kill(pid_t(app.pid()), SIGTERM);
}

// A clipboard manager that asks for the copy only once the quit has begun (as one does when
// the quit comes right after Return) still gets it: its targets, then the whole PNG, whose
// encoding may still run. The program ends once they are answered.
TEST_F(E2eTest, AQuitRightAfterACopyAnswersAClipboardManagerFirst)
{
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    ASSERT_FALSE(before.isNull());
    test::ClipboardRequestor manager;
    // Nearly the whole first screen, 40 pixels in from each side, so there is a large image to
    // encode when the quit arrives. A screen 1280 wide gives a crop 1200 wide.
    const QRect region =
        QGuiApplication::screens().constFirst()->geometry().adjusted(40, 40, -40, -40);
    copyThenQuit(app, manager, region);
    // A failed ASSERT inside copyThenQuit returns from that function alone. This check ends the
    // test as well, instead of asking a program that never made the copy.
    ASSERT_FALSE(HasFatalFailure());

    const xcb_atom_t property = manager.atom("VISTREL_KEEP");
    // The reply names the property that was filled. Getting back the one that was passed in means
    // the owner accepted the request; a refusal would give none.
    ASSERT_EQ(manager.ask("TARGETS", property), property);
    const QByteArray targets = manager.take(property);
    QList<QByteArray> names;
    // The reply is a row of 32-bit atoms, so it is read four bytes at a time and each atom is
    // turned into its name: 12 bytes give three names. The bound keeps a short remainder from
    // being read.
    for (qsizetype i = 0; i + 4 <= targets.size(); i += 4)
        names << manager.name(*reinterpret_cast<const xcb_atom_t *>(targets.constData() + i));
    EXPECT_TRUE(names.contains("image/png"));
    ASSERT_EQ(manager.ask("image/png", property), property);
    const QImage kept = QImage::fromData(manager.take(property), "PNG");
    ASSERT_EQ(kept.size(), region.size());
    EXPECT_EQ(test::differingPixels(kept, before.copy(region)), 0);
    // It ends by itself, normally.
    EXPECT_TRUE(test::waitUntil([&] { return !app.running(); }, 20000));
    EXPECT_TRUE(app.stop());
}

// A clipboard manager of the other kind, that takes the contents when the owner ends
// (SAVE_TARGETS): asked as the program quits, it gets the copy made just before.
TEST_F(E2eTest, AQuitRightAfterACopyLetsAClipboardManagerSaveIt)
{
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    ASSERT_FALSE(before.isNull());
    test::ClipboardRequestor manager;
    // The role is taken before the copy, so that the program finds a clipboard manager in place
    // when it quits.
    ASSERT_TRUE(manager.own("CLIPBOARD_MANAGER"));
    const QRect region =
        QGuiApplication::screens().constFirst()->geometry().adjusted(40, 40, -40, -40);
    copyThenQuit(app, manager, region);
    ASSERT_FALSE(HasFatalFailure());

    const xcb_selection_request_event_t save = manager.waitForRequest(20000);
    // SAVE_TARGETS comes from the program to the manager, the reverse of the usual direction: the
    // manager then asks for the contents itself, while that request is still open.
    ASSERT_EQ(save.target, manager.atom("SAVE_TARGETS"));
    const xcb_atom_t property = manager.atom("VISTREL_KEEP");
    ASSERT_EQ(manager.ask("image/png", property), property);
    const QImage kept = QImage::fromData(manager.take(property), "PNG");
    // Answered after the PNG has been taken, since this reply tells the program that saving is
    // done. A request without a property is answered with its target's name, the X convention for
    // requestors that leave the property out.
    manager.notify(save, save.property == XCB_ATOM_NONE ? save.target : save.property);
    ASSERT_EQ(kept.size(), region.size());
    EXPECT_EQ(test::differingPixels(kept, before.copy(region)), 0);
    // It ends by itself, normally.
    EXPECT_TRUE(test::waitUntil([&] { return !app.running(); }, 20000));
    EXPECT_TRUE(app.stop());
}

// The capture hotkey pressed right after the Return that ends a capture, while its overlay
// closes, opens the next capture once the old overlay has gone: the drag and the Return that
// follow are the new capture's, and its crop shows the desktop, not the old overlay.
TEST_F(E2eTest, CaptureHotkeyRightAfterReturnOpensTheNextCapture)
{
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(openOverlays(QPoint(10, 10)));
    // A crop of 1200 by 750, large enough that making its image takes a while. The second crop is
    // 100 by 100, so the sizes tell the two copies apart.
    ASSERT_TRUE(test::drag(QPoint(10, 10), QPoint(1210, 760)));
    // Both keys at once, as a quick hand types them: the hotkey comes while the image of the
    // large crop is made.
    ASSERT_TRUE(
        test::xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("1"),
                       QStringLiteral("Return"), QStringLiteral("alt+a")}));
    const QImage first = test::waitForClipboardPng();
    ASSERT_EQ(first.size(), QSize(1200, 750));
    // The log is checked for a second opening first. Counting overlays alone could be satisfied by
    // the old ones that have not closed yet, and the next drag would then go to the wrong capture.
    ASSERT_TRUE(test::waitUntil([&] {
        return app.logMessages().filter(QStringLiteral("打开截图界面")).size() == 2;
    })) << app.logMessages().join(u'\n').toStdString();
    ASSERT_TRUE(app.waitForOverlays(QGuiApplication::screens().size()));
    ASSERT_TRUE(test::drag(QPoint(400, 300), QPoint(500, 400)));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    // The first image is handed over because it is still on the clipboard until the second copy
    // replaces it.
    const QImage second = test::waitForClipboardPng(first);
    ASSERT_EQ(second.size(), QSize(100, 100));
    EXPECT_EQ(test::differingPixels(second, before.copy(400, 300, 100, 100)), 0);
    EXPECT_TRUE(app.waitForOverlays(0));
}

TEST_F(E2eTest, SelectionOnTheSecondScreenCopiesThatScreensPixels)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_GE(screens.size(), 2);
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    const QPoint origin = screens[1]->geometry().topLeft();
    // Placed relative to the second screen's corner, in root coordinates, so the same rectangle
    // serves for the drag and for the crop of the reference.
    const QRect region(origin + QPoint(200, 150), QSize(300, 250));
    ASSERT_TRUE(openOverlays(region.topLeft()));
    ASSERT_TRUE(test::drag(region.topLeft(), region.topLeft() + QPoint(300, 250)));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage copied = test::waitForClipboardPng();
    ASSERT_EQ(copied.size(), region.size());
    EXPECT_EQ(test::differingPixels(copied, before.copy(region)), 0);
    // The same place on the first screen holds other pixels.
    EXPECT_GT(test::differingPixels(copied, before.copy(region.translated(-origin))), 0);
}

TEST_F(E2eTest, EscapeLeavesClipboardAndFolderUntouched)
{
    coverScreensWithNoise();
    // The text belongs to a client other than the program. The test waits until it can be read
    // back, so that finding it at the end shows the capture left it alone.
    ClipboardTextOwner owner("kept text");
    ASSERT_TRUE(
        test::waitUntil([] { return test::clipboardText() == QLatin1String("kept text"); }));
    ASSERT_TRUE(openOverlays(QPoint(100, 100)));
    ASSERT_TRUE(test::drag(QPoint(100, 100), QPoint(300, 250)));
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));
    ASSERT_TRUE(app.waitForOverlays(0));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("关闭截图界面")));
    // Ownership is checked besides the text: a program that took the clipboard and put the same
    // text back would pass the second check but not this one.
    EXPECT_TRUE(owner.owns());
    EXPECT_EQ(test::clipboardText(), QStringLiteral("kept text"));
    EXPECT_TRUE(savedFiles(app.saveDir()).isEmpty());
}

TEST_F(E2eTest, CtrlSSavesADatedPngAndASaveInTheSameSecondIsNumbered)
{
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    ASSERT_TRUE(openOverlays(QPoint(100, 100)));
    ASSERT_TRUE(test::drag(QPoint(100, 100), QPoint(300, 250)));
    ASSERT_TRUE(test::key(QStringLiteral("ctrl+s")));
    ASSERT_TRUE(test::waitUntil([&] { return savedFiles(app.saveDir()).size() == 1; }, 20000));
    const QString first = savedFiles(app.saveDir()).value(0);
    // Anchored at both ends, so a numbered name such as one ending in " (2).png" does not match:
    // the first save has to get the plain name.
    static const QRegularExpression dated(
        QStringLiteral("^Vistrel \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.png$"));
    EXPECT_TRUE(dated.match(first).hasMatch()) << first.toStdString();
    // The name can show up in the folder before the whole image is written, so the test waits
    // until the file loads as an image.
    ASSERT_TRUE(
        test::waitUntil([&] { return !QImage(QDir(app.saveDir()).filePath(first)).isNull(); }));
    EXPECT_EQ(test::differingPixels(QImage(QDir(app.saveDir()).filePath(first)),
                                    before.copy(100, 100, 200, 150)),
              0);

    // Whatever second the next save falls in, its plain name is already taken.
    QStringList taken;
    const QDateTime now = QDateTime::currentDateTime();
    // Empty files take the names from two seconds ago to 119 seconds ahead. Names that already
    // exist, such as the first save's, are skipped, so its image is not touched.
    for (int s = -2; s < 120; ++s) {
        const QString name = QStringLiteral("Vistrel ") +
                             now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
                             QStringLiteral(".png");
        QFile file(QDir(app.saveDir()).filePath(name));
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            taken << name;
    }
    ASSERT_TRUE(app.waitUntilNoWindows());
    ASSERT_TRUE(openOverlays(QPoint(400, 300)));
    ASSERT_TRUE(test::drag(QPoint(400, 300), QPoint(500, 380)));
    ASSERT_TRUE(test::key(QStringLiteral("ctrl+s")));
    QString second;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The new file is the one that is neither the first save nor a placeholder.
            for (const QString &name : savedFiles(app.saveDir())) {
                if (name != first && !taken.contains(name))
                    second = name;
            }
            return !second.isEmpty();
        },
        20000));
    // The suffix " (2).png" is 8 characters long, which is the number chopped off below to get
    // back to the plain name.
    ASSERT_TRUE(second.endsWith(QLatin1String(" (2).png"))) << second.toStdString();
    // Its plain name is one taken above, or the first save's when both fell in one second.
    const QString plain = second.chopped(8) + QStringLiteral(".png");
    EXPECT_TRUE(taken.contains(plain) || plain == first) << second.toStdString();
    // The placeholders must still be empty: a save that wrote into a taken name would have given
    // it a size.
    for (const QString &name : taken)
        EXPECT_EQ(QFileInfo(QDir(app.saveDir()).filePath(name)).size(), 0) << name.toStdString();
    ASSERT_TRUE(
        test::waitUntil([&] { return !QImage(QDir(app.saveDir()).filePath(second)).isNull(); }));
    EXPECT_EQ(test::differingPixels(QImage(QDir(app.saveDir()).filePath(second)),
                                    before.copy(400, 300, 100, 80)),
              0);
}

TEST_F(E2eTest, WindowUnderPointerHotkeyCopiesExactlyThatWindow)
{
    // A window the window manager frames, over the plain desktop.
    test::PictureWindow window(QRect(240, 160, 520, 360), Qt::Window);
    window.setWindowTitle(QStringLiteral("picture"));
    window.show();
    XWindow frame;
    // The framed window is found by this process's id and a width of at least that of the picture.
    // The search goes on until the picture itself is on screen, so that the reference grabbed next
    // is not taken half drawn.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const XWindow &w : visibleWindows()) {
            if (w.pid == QCoreApplication::applicationPid() && w.rect.width() >= 520) {
                frame = w;
                return test::waitUntilShown(window.picture(), window.mapToGlobal(QPoint()), 100);
            }
        }
        return false;
    }));
    const QImage before = test::importRoot();
    ASSERT_TRUE(test::moveTo(frame.rect.center()));
    ASSERT_TRUE(test::key(QStringLiteral("alt+z")));
    const QImage copied = test::waitForClipboardPng();
    // The frame's rectangle is expected, not the picture's 520 by 360: the window manager's
    // decoration belongs to the copy.
    ASSERT_EQ(copied.size(), frame.rect.size());
    EXPECT_EQ(test::differingPixels(copied, before.copy(frame.rect)), 0);
}

// A window across the edge between the two screens is taken whole, from the captures of
// both, whichever side the pointer is on.
TEST_F(E2eTest, WindowUnderPointerHotkeyTakesAWindowAcrossTwoScreensWhole)
{
    coverScreensWithNoise();
    // The first screen is taken to be 1280 wide with the second to its right. The window asks for
    // x from 900 to 1501, so 380 columns fall on the left screen and 222 on the right, before the
    // frame is added.
    test::PictureWindow window(QRect(1280 - 380, 200, 602, 340), Qt::Window);
    window.setWindowTitle(QStringLiteral("across"));
    window.show();
    XWindow frame;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const XWindow &w : visibleWindows()) {
            if (w.pid == QCoreApplication::applicationPid() && w.name == QLatin1String("across")) {
                frame = w;
                return test::waitUntilShown(window.picture(), window.mapToGlobal(QPoint()), 100);
            }
        }
        return false;
    }));
    // The window manager may place the window elsewhere. These checks stop the test unless more
    // than 100 pixels lie on either side, as the copy would otherwise say nothing about joining
    // two screens.
    ASSERT_LT(frame.rect.left(), 1280 - 100) << "the window crosses the edge";
    ASSERT_GT(frame.rect.right(), 1280 + 100) << "the window crosses the edge";
    const QImage before = test::importRoot();
    struct Case {
        const char *side;
        QPoint pointer;
    };
    // The pointers are at x 1080 and 1380, both over the window as requested, one on each side of
    // the edge at 1280.
    const Case cases[] = {{"pointer on the left screen", {1280 - 200, 370}},
                          {"pointer on the right screen", {1280 + 100, 370}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side);
        // Text replaces the image from the round before, so a PNG found afterwards was copied in
        // this round.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_TRUE(test::waitUntil([] { return test::clipboardText() == "before"; }));
        ASSERT_TRUE(test::moveTo(c.pointer));
        ASSERT_TRUE(test::key(QStringLiteral("alt+z")));
        const QImage copied = test::waitForClipboardPng();
        ASSERT_EQ(copied.width(), frame.rect.width());
        ASSERT_EQ(copied.height(), frame.rect.height());
        // Both halves as the screens showed them.
        const int edge = 1280 - frame.rect.left();
        // `edge` is the column of the copy where the second screen begins: a frame starting at x
        // 900 gives 380, so the left part has columns 0 to 379. Comparing the parts separately
        // shows which screen's capture is wrong.
        const QRect left(0, 0, edge, frame.rect.height());
        const QRect right(edge, 0, frame.rect.width() - edge, frame.rect.height());
        for (const QRect &half : {left, right}) {
            EXPECT_EQ(test::differingPixels(copied.copy(half),
                                            before.copy(half.translated(frame.rect.topLeft()))),
                      0)
                << "the part at " << half.x() << " of " << copied.width();
        }
        ASSERT_TRUE(app.waitUntilNoWindows());
    }
}

TEST_F(E2eTest, DrawnRectangleChangesTheResultAndUndoRestoresThePlainCrop)
{
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    const QRect selection(100, 100, 400, 300);
    const QRect drawn(150, 150, 150, 120); // screen coordinates, inside the selection
    const QString shapeTip = L(QStringLiteral("形状（矩形 / 椭圆 / 菱形）"));
    // Used for both rounds, so they differ in nothing but the undo. It returns false at the first
    // step that fails and leaves the assertion to the caller.
    auto selectAndDraw = [&] {
        if (!openOverlays(selection.topLeft()) ||
            !test::drag(selection.topLeft(), selection.bottomRight() + QPoint(1, 1)))
            return false;
        // The button is found by its tooltip in the current language, and the rectangle is drawn
        // only after it has been clicked; before that, a drag would not draw a shape.
        const std::optional<VistrelApp::Control> shape = app.waitForControl(shapeTip);
        if (!shape || !test::click(shape->rect.center()))
            return false;
        return test::drag(drawn.topLeft(), drawn.bottomRight() + QPoint(1, 1));
    };

    ASSERT_TRUE(selectAndDraw());
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage annotated = test::waitForClipboardPng();
    ASSERT_EQ(annotated.size(), selection.size());
    const QImage plain = before.copy(selection);
    EXPECT_GT(test::differingPixels(annotated, plain), 0);
    // The crop starts at the selection's corner, so the drawn rectangle moves from (150, 150) on
    // screen to (50, 50) in the image. The band of 8 leaves room for the width of the line, while
    // the inside must stay as it was.
    EXPECT_TRUE(differencesOnlyAlong(annotated, plain, drawn.translated(-selection.topLeft()), 8));

    ASSERT_TRUE(app.waitUntilNoWindows());
    ASSERT_TRUE(selectAndDraw());
    // Undo comes before Return, so the shape is gone when the crop is made.
    ASSERT_TRUE(test::key(QStringLiteral("ctrl+z")));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage undone = test::waitForClipboardPng(annotated);
    ASSERT_EQ(undone.size(), selection.size());
    EXPECT_EQ(test::differingPixels(undone, plain), 0);
}

TEST_F(E2eTest, LastRegionHotkeyRepeatsTheLastCropOnTheNewScreen)
{
    coverScreensWithNoise();
    const QRect region(300, 200, 300, 250);
    ASSERT_TRUE(openOverlays(region.topLeft()));
    ASSERT_TRUE(test::drag(region.topLeft(), region.topLeft() + QPoint(300, 250)));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage first = test::waitForClipboardPng();
    ASSERT_EQ(first.size(), region.size());

    // New pixels, so the repeat must capture again rather than hand back the old image.
    ASSERT_TRUE(app.waitUntilNoWindows());
    // The window spans 250 to 749 across and 150 to 549 down, which covers the whole region of 300
    // to 599 by 200 to 449, so the repeated crop holds none of the old noise.
    test::PictureWindow changed(QRect(250, 150, 500, 400), test::overrideRedirect());
    changed.show();
    ASSERT_TRUE(test::waitUntilShown(changed.picture(), QPoint(250, 150)));
    const QImage before = test::importRoot();
    // No drag follows: the selection has to come from the region remembered from the first
    // capture, and Return just confirms it.
    ASSERT_TRUE(openOverlays(region.center(), QStringLiteral("alt+x")));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage again = test::waitForClipboardPng(first);
    ASSERT_EQ(again.size(), region.size());
    EXPECT_EQ(test::differingPixels(again, before.copy(region)), 0);
    // Shows that the new window did change the region; without that, handing back the old image
    // would also pass the check above.
    EXPECT_GT(test::differingPixels(again, first), 0);
}

// The result window of a scrolling capture: its size for an image, its title, the file it
// hands to other programs and where its pin opens.
#include "longshot/LongResultWindow.h"

#include "core/Localization.h"
#include "output/HandOffs.h"
#include "pin/PinWindow.h"
#include "support/DesktopTools.h"
#include "support/OpenWindows.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vistrel;

// layout() works from the image's pixels, its scale and the visible area alone, so the sizes are
// checked without opening a window.
TEST(LongResultWindow, SizeFollowsTheImageWithinTheScreen)
{
    struct Case {
        const char *name;
        QSize pixels;
        qreal scale;
        QRectF visible;
        LongResultWindow::Size expected;
    };
    // The expected window heights are the image's height in points plus 60, up to 90 % of the
    // visible height: 400 / 2 + 60 = 260, 600 + 60 = 660, 100 + 60 = 160, and 0.9 x 900 = 810 for
    // the tall image. An image wider than 60 % of the screen is shrunk to that width: 3000 becomes
    // 0.6 x 1440 = 864, and its 600 rows become 600 x 864 / 3000 = 172.8.
    const Case cases[] = {
        {"narrow image at scale 2: at least 360 wide, shown unscaled",
         {300, 400},
         2,
         {0, 0, 1440, 900},
         {360, 260, 150, 200}},
        {"wide image: 60 % of the screen, height in proportion",
         {3000, 600},
         1,
         {0, 0, 1440, 900},
         {864, 660, 864, 172.8}},
        {"tall image: 90 % of the visible height",
         {400, 20000},
         1,
         {0, 0, 1440, 900},
         {400, 810, 400, 20000}},
        {"no screen: as if it were 1200 x 800",
         {2000, 100},
         1,
         {0, 0, 1200, 800},
         {720, 160, 720, 36}},
    };
    for (const Case &c : cases) {
        const LongResultWindow::Size s = LongResultWindow::layout(c.pixels, c.scale, c.visible);
        // Compared with a tolerance of a few rounding steps, since values such as 172.8 have no
        // exact double.
        EXPECT_DOUBLE_EQ(s.width, c.expected.width) << c.name;
        EXPECT_DOUBLE_EQ(s.height, c.expected.height) << c.name;
        EXPECT_DOUBLE_EQ(s.imageWidth, c.expected.imageWidth) << c.name;
        EXPECT_DOUBLE_EQ(s.imageHeight, c.expected.imageHeight) << c.name;
    }
}

// Shows a window for a small image, then writes the same image with writeShareFile() and reads it
// back, so the file is checked without going through the share menu.
TEST(LongResultWindow, SharedFileIsThePngInAPrivateFolder)
{
    QImage image(40, 300, QImage::Format_RGB32);
    // The colour changes with both x and y, so swapped, shifted or missing rows would show in the
    // comparison. Red reaches 39 x 6 = 234 and stays in range; green wraps after row 255, because
    // the image is 300 high.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y % 256, 90));
    LongResultWindow *window = LongResultWindow::show(image, 1, false);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), LF(QStringLiteral("长截图 %@ × %@"), {"40", "300"}));
    EXPECT_TRUE(test::shownWindows<LongResultWindow>().contains(window));

    const LongResultWindow::ShareFile file =
        LongResultWindow::writeShareFile(image, LongResultWindow::shareFolder());
    const QString path = file.path;
    ASSERT_FALSE(path.isEmpty()) << file.error.toStdString();
    EXPECT_TRUE(path.endsWith(u".png"));
    // A PNG may load in another pixel format than the image was made in, so it is converted back
    // to RGB32 before the two are compared.
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), image);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // The mask leaves out the owner's bits: whatever the owner may do, group and others must have
    // no right at all.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup |
                                      QFile::ExeOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions())
        << "only the user may look inside";

    window->close();
    EXPECT_FALSE(test::shownWindows<LongResultWindow>().contains(window));
}

namespace {

// The share menu on screen (a closed one waits to be deleted).
QMenu *shareMenu(const LongResultWindow *window)
{
    for (QMenu *menu : window->findChildren<QMenu *>(QStringLiteral("longshot.share"))) {
        if (menu->isVisible())
            return menu;
    }
    return nullptr;
}

// Noise does not compress: an image that takes a while to encode.
QImage tallNoise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same image on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // A row of RGB32 holds one 32-bit value per pixel, with the top byte expected to be 0xff;
        // that is why the noise fills only the lower 24 bits.
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

} // namespace

// shareAction() must return before the file is written and open the menu later. The test looks at
// the window right after the call, lets the event loop run until the menu appears, and then checks
// that the busy state is gone.
TEST(LongResultWindow, SharingATallImageKeepsTheWindowAnsweringUntilTheFileIsWritten)
{
    // More than ten million pixels of noise, so that encoding lasts long enough for the busy state
    // and the timer ticks to be seen.
    LongResultWindow *window = LongResultWindow::show(tallNoise(1280, 8000), 1, false);
    ASSERT_TRUE(window);
    window->shareAction();
    // Back at once: the menu waits for the file, and the window shows that it is busy.
    EXPECT_EQ(shareMenu(window), nullptr);
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
    window->shareAction(); // a second click while it works starts nothing more

    // The timer fires only while the main thread's event loop runs, so the ticks counted during
    // the wait show whether writing the file held that thread up.
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(10);
    ASSERT_TRUE(test::waitUntil([&] { return shareMenu(window) != nullptr; }, 60000));
    EXPECT_GE(ticks, 3) << "the main thread kept running while the file was written";
    EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);
    // Counts menus whether visible or not, so a second menu started by the second click would be
    // found even if it were hidden.
    EXPECT_EQ(window->findChildren<QMenu *>(QStringLiteral("longshot.share")).size(), 1);
    QMenu *menu = shareMenu(window);
    // The error entry is present only when the file could not be written; here it must be missing
    // and each action must be usable.
    EXPECT_EQ(menu->findChild<QAction *>(QStringLiteral("longshot.share.error")), nullptr);
    for (QAction *action : menu->actions())
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    menu->close();
    window->close();
}

// Makes sharing fail by pointing TMPDIR at a plain file, checks that the menu then gives the
// reason with its actions disabled, and shares again with TMPDIR restored to see that the failure
// does not stick.
TEST(LongResultWindow, SharingWithoutAFolderToWriteToSaysWhyInTheMenu)
{
    QImage image(30, 40, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    LongResultWindow *window = LongResultWindow::show(image, 1, false);
    ASSERT_TRUE(window);
    // The folder of an earlier share was taken away, and no new one can be made: the
    // temporary folder is a file.
    const QString earlier = LongResultWindow::shareFolder();
    ASSERT_FALSE(earlier.isEmpty());
    ASSERT_TRUE(QDir(earlier).removeRecursively());
    // Created while TMPDIR still has its old value; after the change below no temporary folder
    // could be made.
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    // Opening for writing creates the empty file, and the temporary QFile closes it again at the
    // end of the statement.
    QFile(notAFolder).open(QIODevice::WriteOnly);
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", notAFolder.toUtf8());
    window->shareAction();
    // The result is only stored here and asserted after TMPDIR is restored, because a failing
    // assertion leaves the test at once and would leave the variable changed.
    const bool opened = test::waitUntil([&] { return shareMenu(window) != nullptr; });
    qputenv("TMPDIR", tmp);
    // qgetenv() gives an empty value for a variable that was not set, so in that case it is
    // removed again instead of being left set but empty.
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    ASSERT_TRUE(opened) << "the menu opens all the same";

    QMenu *menu = shareMenu(window);
    const QAction *why = menu->findChild<QAction *>(QStringLiteral("longshot.share.error"));
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->text().startsWith(LF(QStringLiteral("分享的文件无法写入：%@"), {QString()})))
        << why->text().toStdString();
    // Formatting the message with an empty argument gives just its fixed beginning; a longer text
    // means that a reason follows it.
    EXPECT_GT(why->text().size(), LF(QStringLiteral("分享的文件无法写入：%@"), {QString()}).size())
        << "with the reason";
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    menu->close();

    // Once a folder can be made again, sharing works again.
    window->shareAction();
    // The menu is looked up anew on each try. The closed one is not visible and so is skipped by
    // shareMenu(), which leaves only a menu opened by the second share.
    ASSERT_TRUE(test::waitUntil([&] {
        QMenu *m = shareMenu(window);
        return m && !m->findChild<QAction *>(QStringLiteral("longshot.share.error"));
    }));
    window->close();
}

// Clicks the real pin button near the bottom edge and checks that the pin keeps its full size and
// is moved up to fit.
TEST(LongResultWindow, APinFromTheButtonNearTheScreensBottomOpensWholeOnTheScreen)
{
    HandOffs &handOffs = HandOffs::shared();
    // The shared hand-off is connected to the real PinWindow so that the click opens a pin. It is
    // emptied again at the end, since the object outlives this test.
    handOffs.pin = [&handOffs](const QImage &image, qreal scale, const QRectF &at) {
        PinWindow::pin(image, scale, at, handOffs);
    };
    // The window, centred on the screen, has its buttons near the bottom; the pin (808 x 600
    // points) would be centred on the pointer there.
    LongResultWindow *window = LongResultWindow::show(tallNoise(808, 600), 1, false);
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::waitUntil([&] { return test::onScreen(window); }));
    QPushButton *pinButton = nullptr;
    // The button is recognised by its tooltip in the current language.
    for (QPushButton *b : window->findChildren<QPushButton *>()) {
        if (b->toolTip() == L(QStringLiteral("贴到屏幕")))
            pinButton = b;
    }
    ASSERT_TRUE(pinButton);
    const QPoint at = pinButton->mapToGlobal(pinButton->rect().center());
    const QScreen *screen = QGuiApplication::screenAt(at);
    ASSERT_TRUE(screen);
    const QRect area = screen->geometry();
    // 300 is half the pin's height. On a screen with rows 0 to 899 the click must be below y =
    // 599, or a pin centred on it would fit anyway and the test would prove nothing.
    ASSERT_GT(at.y() + 300, area.bottom()) << "the case this test is about";

    ASSERT_TRUE(test::click(at));
    ASSERT_TRUE(test::waitUntil([] { return PinWindow::openPins().size() == 1; }));
    PinWindow *pin = PinWindow::openPins().first();
    ASSERT_TRUE(test::waitUntil([&] { return test::onScreen(pin); }));
    // The size must be unchanged: the pin is moved to fit, not shrunk.
    EXPECT_EQ(pin->frameInGlobalPoints().size(), QSizeF(808, 600));
    EXPECT_TRUE(area.contains(pin->frameGeometry()))
        << pin->frameGeometry().x() << "," << pin->frameGeometry().y() << " "
        << pin->frameGeometry().width() << "x" << pin->frameGeometry().height();
    // Moved up only as far as it takes: its bottom on the screen's.
    EXPECT_EQ(pin->frameGeometry().bottom(), area.bottom());

    pin->close();
    window->close();
    handOffs.pin = {};
    // Waits until the list of pins is empty, so that a leftover pin cannot be counted by a later
    // test that expects exactly one.
    test::waitUntil([] { return PinWindow::openPins().isEmpty(); });
}

/*
 * Drives real windows on a desktop and checks what leaves them: the clipboard, pins, the AI
 * hand-off and the stored choice. Framing finishes some time after a window opens or its choice
 * changes, so the tests wait for a result, a toast or a state before they compare. The
 * preferences, hand-offs, clipboard and toast are shared by the whole process. The fixture
 * therefore stores the choice before opening a window, and closes windows and pins and clears the
 * hand-off and toast after each test.
 */
#include "shell/ShellWindow.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "pin/PinWindow.h"
#include "shell/SegmentedControl.h"
#include "shell/ShellGeometry.h"
#include "support/DesktopTools.h"
#include "support/MenuTitles.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QClipboard>
#include <QColorSpace>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// The blue band along the top and the block left of centre make the picture asymmetric both ways,
// so a flipped copy would not compare equal.
QImage sample(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.fillRect(0, 0, w, h / 8, QColor(40, 110, 200));
    p.fillRect(w / 4, h / 3, w / 3, h / 3, QColor(200, 60, 90));
    return image;
}

// The framed size in pixels that the renderer gives for the choice.
QSize canvasPixels(QSize pixels, qreal scale, ShellChoice choice)
{
    // Dividing by the scale turns pixels into points, the unit of the frame and its padding;
    // shellCanvasPixels goes back to pixels. If it refuses, the result is the invalid size −1 ×
    // −1, which no image has, not even a null one.
    const ShellFrame frame = shellFrame(QSizeF(pixels) / scale, choice.style);
    return shellCanvasPixels(shellCanvas(frame.size, shellPadding(frame.size, choice.background)),
                             scale)
        .value_or(QSize());
}

// Equal pixels, whatever the formats and the colour space tags (the clipboard's PNG names
// sRGB; the renderer's result carries the capture's space).
bool samePixels(const QImage &a, const QImage &b)
{
    QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Setting the colour space changes the tag and leaves the pixel values alone, so the
    // comparison below still sees the stored bytes.
    x.setColorSpace(y.colorSpace());
    return x == y;
}

class ShellWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (ShellWindow *window : ShellWindow::openWindows())
            window->close();
        for (PinWindow *pin : PinWindow::openPins())
            pin->close();
        // Waiting for both lists to empty keeps a window that is still closing out of the next
        // test, which may count windows or pins.
        waitUntil(
            [] { return ShellWindow::openWindows().isEmpty() && PinWindow::openPins().isEmpty(); });
        // A test's handler can hold references to its local variables, so it must be gone before
        // another test could trigger it. Clearing it also restores the state in which the AI
        // button is hidden.
        HandOffs::shared().editWithAI = {};
        Toast::dismiss();
    }

    ShellWindow *openFramed(const QImage &image, qreal scale, ShellChoice choice)
    {
        // The choice goes in through the preferences because open() takes none; the window reads
        // it from there.
        storeShellChoice(PrefStore::shared(), choice);
        ShellWindow *window = ShellWindow::open(image, scale, HandOffs::shared());
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(waitUntil([&] { return onScreen(window) && window->result().has_value(); }));
        return window;
    }
};

} // namespace

TEST_F(ShellWindowTest, ReturnCopiesTheFramedImageAtTheRenderersCanvasSize)
{
    const ShellChoice choice{ShellStyle::MacWindow, ShellBackground::Sky};
    ShellWindow *window = openFramed(sample(1000, 600), 2, choice); // 500 × 300 points
    EXPECT_EQ(window->windowTitle(), L(QStringLiteral("带壳截图")));
    EXPECT_EQ(window->choice(), choice);
    // 500 × 328 points framed, 48 points of backdrop around: 596 × 424 points at scale 2.
    EXPECT_EQ(window->result()->size(), QSize(1192, 848));
    EXPECT_EQ(canvasPixels({1000, 600}, 2, choice), QSize(1192, 848));

    // The simulated key goes to whichever window has the focus, so it is sent once this window is
    // active.
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // The toast marks the copy as done; reading the clipboard earlier could find its former
    // content.
    ASSERT_TRUE(waitUntil([&] { return toastText() == L(QStringLiteral("已复制")); }));
    const QImage pasted = clipboardPng();
    EXPECT_EQ(pasted.size(), QSize(1192, 848));
    EXPECT_TRUE(samePixels(pasted, *window->result()));
    EXPECT_TRUE(onScreen(window)) << "the window stays open after copying";
}

TEST_F(ShellWindowTest, ThePickersAreRememberedForTheNextWindowAndWindowsStayOpenTogether)
{
    const QImage image = sample(400, 300);
    ShellWindow *first = openFramed(image, 1, {});
    ASSERT_TRUE(waitUntil([&] { return first->isActiveWindow(); }));

    // The two pickers are told apart by child order alone: frame styles first, backdrops second.
    // The counts below catch a swap, and the segments are indexed by the enum values.
    auto *styles = first->findChildren<SegmentedControl *>().value(0);
    auto *backgrounds = first->findChildren<SegmentedControl *>().value(1);
    ASSERT_TRUE(styles && backgrounds);
    EXPECT_EQ(styles->count(), 5);
    EXPECT_EQ(backgrounds->count(), 7);
    clickOn(styles->segment(int(ShellStyle::Iphone)));
    clickOn(backgrounds->segment(int(ShellBackground::Sunset)));
    const ShellChoice chosen{ShellStyle::Iphone, ShellBackground::Sunset};
    // The choice can change before its framing is ready, so both are awaited.
    ASSERT_TRUE(waitUntil([&] { return first->choice() == chosen && first->result(); }));
    EXPECT_EQ(first->result()->size(), canvasPixels(image.size(), 1, chosen));
    EXPECT_EQ(storedShellChoice(PrefStore::shared()), chosen);

    // Opened directly instead of through openFramed, which would store a choice itself; what this
    // window shows must come from the first window's pickers.
    ShellWindow *second = ShellWindow::open(image, 1, HandOffs::shared());
    EXPECT_EQ(second->choice(), chosen);
    EXPECT_EQ(ShellWindow::openWindows(), (QList<ShellWindow *>{first, second}));
    // The QPointer turns null when the window is destroyed, which proves that closing deletes it
    // and does not just hide it.
    QPointer<ShellWindow> closing = first;
    first->close();
    EXPECT_TRUE(waitUntil([&] { return closing.isNull(); }));
    EXPECT_EQ(ShellWindow::openWindows(), QList<ShellWindow *>{second});
    EXPECT_TRUE(waitUntil([&] { return onScreen(second); }));
}

TEST_F(ShellWindowTest, AnActionWaitsForTheFramingOfTheNewChoice)
{
    const QImage image = sample(1000, 600);
    ShellWindow *window = openFramed(image, 2, {ShellStyle::Macbook, ShellBackground::Dark});

    // Straight from a gradient to the transparent backdrop, and copy at once.
    const ShellChoice now{ShellStyle::Browser, ShellBackground::Transparent};
    window->choose(now);
    EXPECT_FALSE(window->result().has_value()) << "the old framing is not what the choice shows";
    // There is no result at this moment, so the request has to be kept until the new framing
    // arrives. Size and corner alpha then tell the new framing from the old, whose gradient
    // backdrop is opaque.
    window->copyAction();
    ASSERT_TRUE(waitUntil([&] { return toastText() == L(QStringLiteral("已复制")); }));
    const QImage pasted = clipboardPng();
    EXPECT_EQ(pasted.size(), canvasPixels(image.size(), 2, now));
    ASSERT_FALSE(pasted.isNull());
    EXPECT_EQ(qAlpha(pasted.pixel(0, 0)), 0) << "transparent margins";
    EXPECT_EQ(qAlpha(pasted.pixel(pasted.width() / 2, pasted.height() / 2)), 255);
}

TEST_F(ShellWindowTest, PinsTheFramedImageCentredOnThePointerWithinLimits)
{
    // The pointer at the left screen's centre: (640, 400) in global points either way up.
    moveTo(QPoint(640, 400));

    ShellWindow *small = openFramed(sample(300, 200), 1, {}); // 380 × 308 points framed
    small->pinAction();
    ASSERT_EQ(PinWindow::openPins().size(), 1);
    PinWindow *pin = PinWindow::openPins().last();
    // The title bar adds 28 points and the margin 40 on each side: 300 + 80 = 380 and 200 + 28 +
    // 80 = 308. Centred on the pointer that starts at 640 − 190 = 450 and 400 − 154 = 246.
    EXPECT_EQ(pin->frameInGlobalPoints(), QRectF(450, 246, 380, 308));
    EXPECT_EQ(pin->image(), *small->result());

    // Larger than 1000 × 760 points: shrunk into that rectangle around the pointer.
    ShellWindow *large = openFramed(sample(2400, 1600), 1, {});
    const QSize framed = large->result()->size(); // 2480 × 1708
    large->pinAction();
    ASSERT_EQ(PinWindow::openPins().size(), 2);
    pin = PinWindow::openPins().last();
    const QRectF frame = pin->frameInGlobalPoints();
    // The width is the tighter limit: 1000 / 2480 is about 0.403, against 760 / 1708 at about
    // 0.445. The height becomes about 689 points, and the 71 left over lie below the pin, since it
    // is aligned to the top of the rectangle.
    EXPECT_NEAR(frame.width(), 1000, 1e-6);
    EXPECT_NEAR(frame.height(), 1000.0 * framed.height() / framed.width(), 1e-6);
    // y up: the top-left corner at the rectangle's, (140, 20 + 760).
    EXPECT_NEAR(frame.left(), 140, 1e-6);
    EXPECT_NEAR(frame.top() + frame.height(), 780, 1e-6);
    EXPECT_EQ(pin->image().size(), framed) << "the pin keeps the whole bitmap";
    // The scale remains that of the capture; the shrinking shows in the frame alone.
    EXPECT_EQ(pin->scale(), 1);
}

TEST_F(ShellWindowTest, TheAIButtonAppearsOnceTheAIWindowExists)
{
    ShellWindow *without = openFramed(sample(200, 100), 1, {});
    // Finds the button by its translated title, hidden or not, so a missing button and an
    // invisible one can be told apart.
    const auto aiButton = [](ShellWindow *window) -> QPushButton * {
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            if (button->text() == L(QStringLiteral("AI 美化")))
                return button;
        }
        return nullptr;
    };
    ASSERT_NE(aiButton(without), nullptr);
    EXPECT_FALSE(aiButton(without)->isVisible());

    QImage handed;
    qreal handedScale = 0;
    HandOffs::shared().editWithAI = [&](const QImage &image, qreal scale) {
        handed = image;
        handedScale = scale;
    };
    // A second window is opened after the handler is set, at scale 2 so that the scale handed over
    // differs from the initial 0 and from a plain 1.
    ShellWindow *with = openFramed(sample(200, 100), 2, {});
    EXPECT_TRUE(aiButton(with)->isVisible());
    clickOn(aiButton(with));
    ASSERT_TRUE(waitUntil([&] { return !handed.isNull(); }));
    EXPECT_EQ(handed, *with->result());
    EXPECT_EQ(handedScale, 2);
}

TEST_F(ShellWindowTest, AFailedFramingLeavesTheButtonsWithoutEffect)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QImage tiny(1, 1, QImage::Format_ARGB32);
    tiny.fill(Qt::red);
    // So few pixels per point that the framed canvas has no representable size.
    ShellWindow *window = ShellWindow::open(tiny, 1e-320, HandOffs::shared());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !window->rendering(); }));
    EXPECT_FALSE(window->result().has_value());
    window->copyAction();
    window->pinAction();
    // Gives anything the two actions may have queued a chance to run, so the checks below do not
    // pass merely by being early.
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(PinWindow::openPins().isEmpty());
    EXPECT_TRUE(toastText().isEmpty());
}

// At its first size every text of the window is whole, in each language, with room around
// the button titles; VISTREL_SCREENSHOT_DIR keeps a picture of each.
TEST_F(ShellWindowTest, TextsFitInEachLanguage)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    // With a handler present the AI button is visible, so its title is measured too; hidden
    // widgets are skipped below.
    HandOffs::shared().editWithAI = [](const QImage &, qreal) {};
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        SCOPED_TRACE(AppLanguages::rawValue(language).toStdString());
        AppLanguages::setCurrentForTesting(language);
        ShellWindow *window = openFramed(sample(1600, 1000), 2, {});
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), QSize(900, 640));
        for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (button->isVisible()) {
                // The size hint includes the style's padding around the title, so a button
                // narrower than its hint has lost that room or cuts its text.
                EXPECT_LE(button->sizeHint().width(), button->width())
                    << button->text().toStdString();
            }
        }
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisible()) {
                EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
            }
        }
        EXPECT_EQ(titlesWithMnemonics(window), QStringList());
        if (!shots.isEmpty())
            window->grab().save(
                QString::fromLocal8Bit(shots) +
                QStringLiteral("/shell-%1.png").arg(AppLanguages::rawValue(language)));
        window->close();
        ASSERT_TRUE(waitUntil([] { return ShellWindow::openWindows().isEmpty(); }));
    }
    // Ends the override, which is shared by the process, so later tests do not run in the last
    // language of the loop.
    AppLanguages::setCurrentForTesting(std::nullopt);
}

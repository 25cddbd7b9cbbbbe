// The windows a selection can be handed to: a pin floating over the desktop and the window
// that frames the capture.
#include "e2e/E2eSupport.h"

#include "core/Localization.h"
#include "shell/ShellGeometry.h"
#include "shell/ShellWindowModel.h"

using namespace vistrel;
using namespace vistrel::e2e;

TEST_F(E2eTest, PinOfASelectionZoomsCopiesItsBitmapClosesAndStaysOutOfCaptures)
{
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    const QRect selection(100, 100, 200, 150);
    ASSERT_TRUE(openOverlays(selection.topLeft()));
    ASSERT_TRUE(test::drag(selection.topLeft(), selection.topLeft() + QPoint(200, 150)));
    const std::optional<VistrelApp::Control> pinButton =
        app.waitForControl(L(QStringLiteral("贴到屏幕")));
    ASSERT_TRUE(pinButton);
    ASSERT_TRUE(test::click(pinButton->rect.center()));

    // The pin shows the crop where it was selected, at its size, and takes the keyboard.
    const std::optional<XWindow> pin = waitForWindow(app, QStringLiteral("Vistrel"));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->rect, selection);
    ASSERT_TRUE(app.waitForOverlays(0));
    ASSERT_TRUE(test::waitUntil([&] { return test::activeWindow() == pin->id; }))
        << "the pin did not get the keyboard";

    // Three notches of the wheel over its middle enlarge it around the pointer.
    ASSERT_TRUE(test::moveTo(selection.center()));
    ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"),
                               QStringLiteral("3"), QStringLiteral("4")}));
    QRect zoomed;
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<XWindow> now = windowTitled(app, QStringLiteral("Vistrel"));
        zoomed = now ? now->rect : QRect();
        return zoomed.width() > selection.width() + 20;
    })) << zoomed.width();
    EXPECT_GT(zoomed.height(), selection.height() + 15);
    EXPECT_TRUE(zoomed.contains(selection));

    // Its copy is the unchanged crop, whatever the zoom.
    ASSERT_TRUE(test::key(QStringLiteral("ctrl+c")));
    const QImage copied = test::waitForClipboardPng();
    ASSERT_EQ(copied.size(), selection.size());
    EXPECT_EQ(test::differingPixels(copied, before.copy(selection)), 0);

    // The enlarged pin covers other pixels on screen, yet a capture of that place gets the
    // desktop beneath it.
    ASSERT_GT(test::differingPixels(test::importRoot().copy(zoomed), before.copy(zoomed)), 0);
    ASSERT_TRUE(openOverlays(zoomed.topLeft()));
    ASSERT_TRUE(
        test::drag(zoomed.topLeft(), zoomed.topLeft() + QPoint(zoomed.width(), zoomed.height())));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage captured = test::waitForClipboardPng(copied);
    ASSERT_EQ(captured.size(), zoomed.size());
    EXPECT_EQ(test::differingPixels(captured, before.copy(zoomed)), 0);
    ASSERT_TRUE(app.waitForOverlays(0));
    ASSERT_TRUE(windowTitled(app, QStringLiteral("Vistrel"))) << "the capture closed the pin";

    // Escape closes it.
    ASSERT_TRUE(test::click(zoomed.center()));
    ASSERT_TRUE(test::waitUntil([&] { return test::activeWindow() == pin->id; }));
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));
    EXPECT_TRUE(app.waitUntilNoWindows());
}

TEST_F(E2eTest, FrameHotkeyOpensTheShellWindowAndReturnCopiesTheFramedCanvas)
{
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    const QRect selection(300, 200, 240, 160);
    ASSERT_TRUE(openOverlays(selection.topLeft(), QStringLiteral("alt+r")));
    ASSERT_TRUE(test::drag(selection.topLeft(), selection.topLeft() + QPoint(240, 160)));

    // The selection goes straight to the frame window, which takes the keyboard.
    const std::optional<XWindow> shell = waitForWindow(app, L(QStringLiteral("带壳截图")));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(app.waitForOverlays(0));
    ASSERT_TRUE(test::waitUntil([&] { return test::activeWindow() == shell->id; }))
        << "the frame window did not get the keyboard";
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage framed = test::waitForClipboardPng();
    ASSERT_FALSE(framed.isNull());

    // A fresh home frames in the first style on the first backdrop, at one pixel per point.
    const ShellChoice choice;
    const ShellFrame frame = shellFrame(QSizeF(selection.size()), choice.style);
    const qreal pad = shellPadding(frame.size, choice.background);
    const QSizeF canvas = shellCanvas(frame.size, pad);
    EXPECT_EQ(framed.size(), shellCanvasPixels(canvas, 1).value_or(QSize()));

    // The crop itself sits inside the frame (the title bar above, corners rounded), on a
    // transparent backdrop.
    const QRect image(qRound(pad + frame.image.x()),
                      qRound(canvas.height() - pad - frame.image.y() - frame.image.height()),
                      selection.width(), selection.height());
    const QRect inner(image.adjusted(12, 12, -12, -12));
    EXPECT_EQ(
        test::differingPixels(framed.copy(inner),
                              before.copy(inner.translated(selection.topLeft() - image.topLeft()))),
        0);
    EXPECT_EQ(qAlpha(framed.pixel(0, 0)), 0);
}

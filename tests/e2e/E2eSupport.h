#pragma once

#include "capture/ScreenTestSupport.h"
#include "e2e/VistrelApp.h"
#include "overlay/OverlayTestSupport.h"
#include "support/DesktopTools.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

namespace vistrel::e2e {

// Each test runs the real program on the X server of the test session (two screens side by
// side), drives it with xdotool and reads back the clipboard, the saved files and the screen.
class E2eTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.start()) << "the program did not finish starting"; }

    // Fills each screen with noise of its own, so every crop is unique on the desktop.
    void coverScreensWithNoise()
    {
        for (const QScreen *screen : QGuiApplication::screens()) {
            // Inset by a different amount per screen: the noise follows the window's size.
            const int inset = int(backgrounds_.size()) * 7;
            const QRect area = screen->geometry().adjusted(0, 0, -inset, -inset);
            auto window = std::make_unique<test::PictureWindow>(area, test::overrideRedirect());
            window->show();
            // At the bottom of the stack, as a desktop is: the window manager does not stack
            // windows it does not manage, so the program's own windows would open beneath.
            window->lower();
            ASSERT_TRUE(test::waitUntilShown(window->picture(), area.topLeft()));
            backgrounds_.push_back(std::move(window));
        }
    }

    // Moves the pointer to `at` (the screen there gets the keyboard), presses the hotkey and
    // waits for one overlay per screen.
    bool openOverlays(QPoint at, const QString &hotkey = QStringLiteral("alt+a"))
    {
        return test::moveTo(at) && test::key(hotkey) &&
               app.waitForOverlays(QGuiApplication::screens().size());
    }

    VistrelApp app;

private:
    std::vector<std::unique_ptr<test::PictureWindow>> backgrounds_;
};

// The program's managed window of that title on screen, if any.
inline std::optional<XWindow> windowTitled(const VistrelApp &app, const QString &title)
{
    for (const XWindow &window : app.windows()) {
        if (!window.overrideRedirect && window.name == title)
            return window;
    }
    return std::nullopt;
}

inline std::optional<XWindow> waitForWindow(const VistrelApp &app, const QString &title)
{
    std::optional<XWindow> found;
    test::waitUntil([&] { return (found = windowTitled(app, title)).has_value(); }, 20000);
    return found;
}

// A helper program that owns the clipboard with a text until another program takes it.
class ClipboardTextOwner {
public:
    explicit ClipboardTextOwner(const QByteArray &text)
    {
        process_.start(QStringLiteral("xclip"),
                       {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                        QStringLiteral("clipboard"), QStringLiteral("-i")});
        process_.waitForStarted();
        process_.write(text);
        process_.closeWriteChannel();
    }
    ~ClipboardTextOwner()
    {
        process_.kill();
        process_.waitForFinished();
    }
    // Whether it still owns the clipboard (xclip ends once another program takes it).
    bool owns() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

} // namespace vistrel::e2e

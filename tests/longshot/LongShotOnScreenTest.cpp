// A scrolling capture on the test's X server, in this process: the windows of ours over the
// region leave its frames and come back however the capture ends.
#include "capture/OwnWindows.h"
#include "capture/ScreenTestSupport.h"
#include "longshot/LongResultWindow.h"
#include "longshot/LongShotController.h"
#include "longshot/LongShotLog.h"
#include "support/DesktopTools.h"
#include "support/OpenWindows.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Region on the right-hand screen, in Qt's global points.
const QRect kRegion(1400, 200, 400, 300);

class LongShotOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the program does at its start.
        OwnWindows::enrolEveryWindow();
        ASSERT_TRUE(LongShotController::isAvailable());
        const QList<QScreen *> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2);
        screen = screens[1];
        // A page of noise under the region, at the bottom of the stack as a desktop is.
        backdrop =
            std::make_unique<PictureWindow>(kRegion.adjusted(-40, -40, 40, 40), overrideRedirect());
        backdrop->show();
        backdrop->lower();
        // It stands for another program's window, though this process shows it.
        OwnWindows::remove(backdrop.get());
        ASSERT_TRUE(waitUntilShown(backdrop->picture(), backdrop->pos()));
        // Away from the region: resting on a window of ours there would hold the capture.
        ASSERT_TRUE(moveTo(QPoint(200, 700)));
    }
    void TearDown() override
    {
        if (LongShotController *running = LongShotController::current())
            running->teardown();
        for (LongResultWindow *w : test::shownWindows<LongResultWindow>())
            w->close();
        waitUntil([] { return !LongShotController::current(); });
    }

    // Starts a capture of kRegion (the controller takes points relative to its screen, y up).
    LongShotController *start()
    {
        const QRect g = screen->geometry();
        LongShotController::start(screen,
                                  QRectF(kRegion.x() - g.x(), g.bottom() + 1 - kRegion.bottom() - 1,
                                         kRegion.width(), kRegion.height()));
        return LongShotController::current();
    }

    QString logText() const
    {
        QFile file(LongShotLog::dir() + QStringLiteral("/longshot.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QScreen *screen = nullptr;
    std::unique_ptr<PictureWindow> backdrop;
};

} // namespace

TEST_F(LongShotOnScreen, AWindowHiddenForAGrabReturnsHoweverTheCaptureEnds)
{
    struct Case {
        const char *name;
        std::function<void(LongShotController *)> end;
    };
    const Case cases[] = {
        {"Return or the finish button", [](LongShotController *c) { c->finish(); }},
        {"Escape or the cancel button", [](LongShotController *c) { c->teardown(); }},
        {"save", [](LongShotController *c) { c->saveAction(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A pin of ours over the region.
        PictureWindow pin(QRect(kRegion.topLeft() + QPoint(60, 50), QSize(120, 90)),
                          Qt::Window | Qt::FramelessWindowHint, Qt::magenta);
        pin.show();
        ASSERT_TRUE(waitUntil([&] { return onScreen(&pin) && isViewable(pin.winId()); }));

        LongShotController *capture = start();
        ASSERT_TRUE(capture);
        // The pin leaves the screen while a grab is in flight; the capture ends right then.
        ASSERT_TRUE(waitUntil([&] { return !pin.isVisible(); }, 20000));
        c.end(capture);
        EXPECT_EQ(LongShotController::current(), nullptr);

        EXPECT_TRUE(waitUntil([&] { return onScreen(&pin) && isViewable(pin.winId()); }))
            << "the pin is back on screen";
        EXPECT_FALSE(pin.testAttribute(Qt::WA_ShowWithoutActivating))
            << "and takes the focus again when shown, as before";
        // The capture's own windows are gone for good.
        for (const QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible() && w->objectName().startsWith(u"longshot.") &&
                         w->objectName() != u"longshot.result")
                << w->objectName().toStdString();
        for (LongResultWindow *w : test::shownWindows<LongResultWindow>())
            w->close();
    }
}

TEST_F(LongShotOnScreen, EveryWindowOfOursOverTheRegionStaysOutOfTheFrames)
{
    // The result window of an earlier capture, standing over the region: a window that no
    // feature enrols by itself.
    QImage earlier(60, 400, QImage::Format_RGB32);
    earlier.fill(Qt::yellow);
    LongResultWindow *result = LongResultWindow::show(earlier, 1, false);
    ASSERT_TRUE(result);
    result->move(kRegion.topLeft() + QPoint(100, 20));
    ASSERT_TRUE(waitUntil([&] {
        return onScreen(result) && result->frameGeometry().intersects(kRegion) &&
               isViewable(result->winId());
    }));
    EXPECT_TRUE(OwnWindows::all().contains(result));

    LongShotController *capture = start();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(waitUntil([&] { return logText().contains(u" 结果 first "); }, 20000));
    capture->finish();
    // The newest result window: the one beside the earlier capture's.
    QList<LongResultWindow *> results = test::shownWindows<LongResultWindow>();
    results.removeAll(result);
    ASSERT_FALSE(results.isEmpty());
    const QImage taken = results.last()->image();
    const QImage expected =
        backdrop->picture().copy(QRect(kRegion.topLeft() - backdrop->pos(), kRegion.size()));
    EXPECT_EQ(differingPixels(taken, expected), 0) << "only the page, nothing of ours";

    EXPECT_TRUE(waitUntil([&] { return onScreen(result); })) << "the window is back";
}

TEST_F(LongShotOnScreen, TheLogCountsTheWindowsOfOursKeptOutOfTheFrames)
{
    struct Case {
        const char *name;
        bool pinOverRegion;
        int over;
    };
    const Case cases[] = {
        {"nothing of ours over the region", false, 0},
        {"a pin over the region", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PictureWindow> pin;
        if (c.pinOverRegion) {
            pin = std::make_unique<PictureWindow>(
                QRect(kRegion.topLeft() + QPoint(60, 50), QSize(120, 90)),
                Qt::Window | Qt::FramelessWindowHint, Qt::magenta);
            pin->show();
            ASSERT_TRUE(waitUntil([&] { return onScreen(pin.get()) && isViewable(pin->winId()); }));
        }
        // The log of an earlier capture must not answer for this one.
        QFile::remove(LongShotLog::dir() + QStringLiteral("/longshot.log"));
        LongShotController *capture = start();
        ASSERT_TRUE(capture);
        ASSERT_TRUE(waitUntil([&] { return logText().contains(u"排除自己的窗口"); }, 20000));
        int shown = 0;
        for (const QWidget *w : OwnWindows::all())
            shown += w->isVisible() || (pin && w == pin.get()) ? 1 : 0;
        const QString log = logText();
        EXPECT_TRUE(log.contains(u"排除自己的程序：1 个")) << log.toStdString();
        EXPECT_TRUE(log.contains(
            QStringLiteral("排除自己的窗口：%1 个，其中在区域上方的 %2 个").arg(shown).arg(c.over)))
            << log.toStdString();
        capture->teardown();
        ASSERT_TRUE(waitUntil([] { return !LongShotController::current(); }));
    }
}

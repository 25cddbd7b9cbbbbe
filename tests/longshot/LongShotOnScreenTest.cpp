// A scrolling capture on the test's X server, in this process: the windows of ours over the
// region leave its frames and come back however the capture ends.
#include "capture/OwnWindows.h"
#include "capture/ScreenTestSupport.h"
#include "core/ExportFormat.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "longshot/LongResultWindow.h"
#include "longshot/LongShotController.h"
#include "longshot/LongShotLog.h"
#include "longshot/LongShotWidgets.h"
#include "longshot/StitchWork.h"
#include "support/DesktopTools.h"
#include "support/OpenWindows.h"
#include "support/RawDesk.h"
#include "support/ToastText.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Region on the right-hand screen, in Qt's global points.
const QRect kRegion(1400, 200, 400, 300);

// The X server's pointer, moved and clicked through its test extension on a connection of
// its own. Each call returns once the server has carried it out: what the pointer did is
// then on its way to us, before anything of ours runs again.
class TestPointer {
public:
    TestPointer() : c_(xcb_connect(nullptr, nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~TestPointer() { xcb_disconnect(c_); }
    TestPointer(const TestPointer &) = delete;
    TestPointer &operator=(const TestPointer &) = delete;

    bool moveTo(QPoint p)
    {
        move(p);
        return sync();
    }
    // Moves there and clicks the left button at once.
    bool clickAt(QPoint p)
    {
        move(p);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        return sync();
    }

private:
    void move(QPoint p)
    {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(p.x()),
                            int16_t(p.y()), 0);
    }
    bool sync()
    {
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        std::free(reply);
        return reply != nullptr;
    }

    xcb_connection_t *c_;
    xcb_window_t root_ = 0;
};

// Holds the work of the pool that calls its hook while it is armed, and notes the threads the
// hook was called on.
class PoolHold {
public:
    // The hook to install; it keeps what it needs alive by itself.
    std::function<void()> hook() const
    {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            state->threads.append(QThread::currentThread());
            if (!state->armed)
                return;
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return !state->armed; });
            state->held = false;
        };
    }
    // Armed, the next call of the hook waits until it is disarmed.
    void arm(bool on)
    {
        std::lock_guard lock(state_->mutex);
        state_->armed = on;
        state_->changed.notify_all();
    }
    bool held() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->held;
    }
    QList<QThread *> threads() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->threads;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = false;
        bool held = false;
        QList<QThread *> threads;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The capture's toolbar once it is on the screen.
QWidget *shownToolbar()
{
    QWidget *toolbar = nullptr;
    waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == u"longshot.toolbar" && onScreen(w))
                toolbar = w;
        }
        return toolbar != nullptr;
    });
    return toolbar;
}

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
        LongShotController::setLimits({});
        for (LongResultWindow *w : test::shownWindows<LongResultWindow>())
            w->close();
        waitUntil([] { return !LongShotController::current(); });
    }

    // Starts a capture of the region (the controller takes points relative to its screen,
    // y up).
    LongShotController *start(const QRect &region = kRegion)
    {
        const QRect g = screen->geometry();
        LongShotController::start(screen,
                                  QRectF(region.x() - g.x(), g.bottom() + 1 - region.bottom() - 1,
                                         region.width(), region.height()));
        return LongShotController::current();
    }

    qsizetype countInLog(const QString &text) const { return logText().count(text); }

    // Starts a capture of the region with a log of its own and waits until its first frame
    // is stitched; null when it did not come.
    QPointer<LongShotController> startWithFirstFrame()
    {
        QFile::remove(LongShotLog::dir() + QStringLiteral("/longshot.log"));
        QPointer<LongShotController> capture = start();
        if (!capture || !waitUntil([&] { return logText().contains(u" 结果 first "); }, 20000))
            return nullptr;
        return capture;
    }

    // The result window that came after `before` were open, once it is there; null when none
    // came.
    static LongResultWindow *newResult(const QList<LongResultWindow *> &before)
    {
        LongResultWindow *found = nullptr;
        waitUntil([&] {
            for (LongResultWindow *w : test::shownWindows<LongResultWindow>()) {
                if (!before.contains(w))
                    found = w;
            }
            return found != nullptr;
        });
        return found;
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
        // A pin of ours over the region, floating as pins do: it leaves the screen for each
        // grab only.
        PictureWindow pin(QRect(kRegion.topLeft() + QPoint(60, 50), QSize(120, 90)),
                          Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
                          Qt::magenta);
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
    // The new result window: the one beside the earlier capture's.
    LongResultWindow *taken = newResult({result});
    ASSERT_TRUE(taken);
    const QImage expected =
        backdrop->picture().copy(QRect(kRegion.topLeft() - backdrop->pos(), kRegion.size()));
    EXPECT_EQ(differingPixels(taken->image(), expected), 0) << "only the page, nothing of ours";

    EXPECT_TRUE(waitUntil([&] { return onScreen(result); })) << "the window is back";
}

TEST_F(LongShotOnScreen, APinPartlyUnderAnotherProgramsPanelHoldsNoFrameBack)
{
    const QRect pinArea(kRegion.topLeft() + QPoint(60, 50), QSize(120, 90));
    PictureWindow pin(pinArea, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
                      Qt::magenta);
    pin.show();
    ASSERT_TRUE(waitUntil([&] { return onScreen(&pin) && isViewable(pin.winId()); }));
    // Another program's panel over the pin's top right corner, above every window of ours:
    // what lies beneath never draws there for the screen to show.
    RawDesk other;
    const QRect panel(kRegion.topLeft() + QPoint(140, 30), QSize(80, 50));
    constexpr quint32 kBlue = 0x2040c0;
    other.window(panel, kBlue);
    ASSERT_TRUE(waitUntil([&] { return other.pixel(panel.center()) == kBlue; }));

    LongShotController *capture = start();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(waitUntil([&] { return logText().contains(u" 结果 first "); }, 20000))
        << logText().toStdString();
    const QList<LongResultWindow *> before = test::shownWindows<LongResultWindow>();
    capture->finish();
    LongResultWindow *result = newResult(before);
    ASSERT_TRUE(result);
    QImage expected =
        backdrop->picture().copy(QRect(kRegion.topLeft() - backdrop->pos(), kRegion.size()));
    QPainter(&expected).fillRect(panel.translated(-kRegion.topLeft()), QColor::fromRgb(kBlue));
    EXPECT_EQ(differingPixels(result->image(), expected), 0)
        << "the page and the panel, nothing of the pin";
    EXPECT_EQ(other.pixel(panel.center()), kBlue) << "the panel stayed above the pin";
}

TEST_F(LongShotOnScreen, WhenTheScreenUnderAPinNeverRedrawsTheUserIsToldWhy)
{
    const QRect pinArea(kRegion.topLeft() + QPoint(60, 50), QSize(120, 90));
    // A program that has stopped drawing, on the page under where the pin stands: what the
    // pin leaves on the screen stays there.
    RawDesk hung;
    hung.restack(hung.window(pinArea), quint32(backdrop->winId()), XCB_STACK_MODE_ABOVE);
    PictureWindow pin(pinArea, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
                      Qt::magenta);
    pin.show();
    ASSERT_TRUE(waitUntil([&] { return onScreen(&pin) && isViewable(pin.winId()); }));

    LongShotController *capture = start();
    ASSERT_TRUE(capture);
    // Told while capturing, the frames being refused one after another...
    const QString notice =
        L(QStringLiteral("贴图等窗口让开后，下面的画面没有重画，截不到图：请把它们移出区域"));
    EXPECT_TRUE(waitUntil([&] { return test::toastText() == notice; }, 20000))
        << logText().toStdString();
    EXPECT_FALSE(logText().contains(u" 结果 first "));
    // ...and once more when the capture ends with nothing.
    capture->finish();
    EXPECT_TRUE(waitUntil([&] {
        return test::toastText() ==
               L(QStringLiteral("没有截到内容：贴图等窗口让开后，下面的画面一直没有重画"));
    })) << test::toastText().toStdString();
    EXPECT_EQ(LongShotController::current(), nullptr);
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

TEST_F(LongShotOnScreen, AClickOnTheToolbarTakesAlsoWhenItComesDuringAGrab)
{
    // A region as tall as the screen: no room below or above it, so the toolbar stands
    // inside it and leaves the screen for every grab.
    const QRect region(1500, 0, 700, 800);
    PictureWindow page(region.adjusted(-40, 0, 40, 0), overrideRedirect());
    page.show();
    OwnWindows::remove(&page);
    ASSERT_TRUE(waitUntilShown(page.picture(), page.pos()));
    TestPointer pointer;
    const QPoint onPage = region.topLeft() + QPoint(30, 30);
    ASSERT_TRUE(pointer.moveTo(onPage));

    LongShotController *capture = start(region);
    ASSERT_TRUE(capture);
    QWidget *toolbar = shownToolbar();
    ASSERT_TRUE(toolbar);
    ASSERT_TRUE(region.contains(toolbar->geometry())) << "the layout this test is about";
    auto *autoButton = toolbar->findChild<PillButton *>(QStringLiteral("longshot.auto"));
    ASSERT_TRUE(autoButton);
    const QPoint onButton = autoButton->mapToGlobal(autoButton->rect().center());
    ASSERT_FALSE(QRect(onPage, QSize(1, 1)).intersects(toolbar->geometry()));

    // What the pointer does the moment the next grab has taken the toolbar off the screen.
    std::function<void()> atGrab;
    QObject::connect(capture, &LongShotController::grabbing, capture, [&] {
        if (!atGrab)
            return;
        EXPECT_FALSE(toolbar->isVisible()) << "the toolbar is off the screen for the grab";
        std::exchange(atGrab, nullptr)();
    });

    // The pointer comes to the button during a grab, without a click: the grab is given up
    // then and there (or, where the grab ended before the pointer's arrival was seen, the
    // next step pauses for the pointer on our window), and the toolbar is back.
    const QString givenUp = QStringLiteral("鼠标来到自己的窗口上，这一帧不截了");
    const QString paused = QStringLiteral("鼠标停在自己的窗口上，暂停截图");
    atGrab = [&] { EXPECT_TRUE(pointer.moveTo(onButton)); };
    ASSERT_TRUE(waitUntil([&] { return !atGrab; }, 20000)) << "no grab came";
    EXPECT_TRUE(waitUntil([&] {
        return countInLog(givenUp) + countInLog(paused) >= 1 && onScreen(toolbar);
    })) << logText().toStdString();
    EXPECT_LE(countInLog(givenUp), 1) << logText().toStdString();

    // Clicks that come while the toolbar is off the screen reach the button once it is back:
    // automatic scrolling on, off, on, off.
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pointer.moveTo(onPage));
        atGrab = [&] { EXPECT_TRUE(pointer.clickAt(onButton)); };
        ASSERT_TRUE(waitUntil([&] { return !atGrab; }, 20000)) << "no grab came";
        const bool running = i % 2 == 1;
        EXPECT_TRUE(waitUntil([&] { return autoButton->running() == running; }))
            << "the click did not take";
        EXPECT_TRUE(waitUntil([&] { return onScreen(toolbar); }));
    }
    EXPECT_EQ(LongShotController::current(), capture) << logText().toStdString();
}

TEST_F(LongShotOnScreen, TheCopyConfirmationSaysWhyTheCaptureEndedAndTheImageIsKept)
{
    enum class Then { Finish, Auto, Nothing };
    struct Case {
        const char *name;
        LongShotController::Limits limits;
        Then then; // after the first frame
        QString toast;
    };
    const Case cases[] = {
        {"finished by the user", {}, Then::Finish, QStringLiteral("长截图已复制到剪贴板")},
        {"automatic scrolling on a page that does not scroll",
         {},
         Then::Auto,
         QStringLiteral("长截图已结束：页面没有滚动，只截到一屏，已复制到剪贴板")},
        {"automatic scrolling over its time",
         {0, 60000}, // no time at all
         Then::Auto,
         QStringLiteral("长截图已结束：自动滚动已满 2 分钟，图片已复制到剪贴板")},
        {"the stitched image as long as it may be",
         {longshot::StepMachine::kAutoLimitMs, kRegion.height()},
         Then::Nothing,
         QStringLiteral("长截图已结束：已达到最大长度，图片已复制到剪贴板")},
    };
    const QImage expected =
        backdrop->picture().copy(QRect(kRegion.topLeft() - backdrop->pos(), kRegion.size()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LongShotController::setLimits(c.limits);
        QGuiApplication::clipboard()->clear();
        QFile::remove(LongShotLog::dir() + QStringLiteral("/longshot.log"));
        const QList<LongResultWindow *> before = test::shownWindows<LongResultWindow>();
        LongShotController *capture = start();
        ASSERT_TRUE(capture);
        if (c.then != Then::Nothing) {
            ASSERT_TRUE(waitUntil([&] { return logText().contains(u" 结果 first "); }, 20000));
            if (c.then == Then::Finish)
                capture->finish();
            else
                capture->toggleAuto();
        }
        ASSERT_TRUE(waitUntil([] { return !LongShotController::current(); }, 30000))
            << logText().toStdString();

        EXPECT_TRUE(waitUntil([&] { return test::toastText() == L(c.toast); }))
            << test::toastText().toStdString();
        // The one screen taken is copied and shown all the same.
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(copied && copied->hasImage());
        EXPECT_EQ(differingPixels(qvariant_cast<QImage>(copied->imageData()), expected), 0);
        QList<LongResultWindow *> results = test::shownWindows<LongResultWindow>();
        for (LongResultWindow *w : before)
            results.removeAll(w);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(differingPixels(results.first()->image(), expected), 0);
    }
}

// Each frame is analysed and joined on a thread of the work pool while the main thread runs
// on; an end asked for meanwhile (Return, the toolbar's finish, save or share) comes once
// that frame has its place, and a cancel drops it.
TEST_F(LongShotOnScreen, FramesAreStitchedOffTheMainThreadAndAnEndWaitsForTheFrameInHand)
{
    PoolHold hold;
    longshot::setStitchingHook(hold.hook());
    const auto arm = [&](bool on) { hold.arm(on); };
    const auto held = [&] { return hold.held(); };
    const QImage expected =
        backdrop->picture().copy(QRect(kRegion.topLeft() - backdrop->pos(), kRegion.size()));

    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        const QList<LongResultWindow *> before = test::shownWindows<LongResultWindow>();
        QPointer<LongShotController> capture = startWithFirstFrame();
        ASSERT_TRUE(capture);
        arm(true);
        ASSERT_TRUE(waitUntil(held, 20000));
        const qsizetype verdicts = logText().count(u" 结果 ");
        // The main thread is free while the frame is held on the pool.
        bool ticked = false;
        QTimer::singleShot(10, [&] { ticked = true; });
        EXPECT_TRUE(waitUntil([&] { return ticked; }));
        if (cancel)
            capture->cancelAction();
        else
            capture->finish();
        if (!cancel) {
            EXPECT_EQ(LongShotController::current(), capture.data()) << "waits for the frame";
        }
        arm(false);
        ASSERT_TRUE(waitUntil([] { return !LongShotController::current(); }));
        // The frame in hand has come back (to nobody, after a cancel).
        ASSERT_TRUE(waitUntil([&] { return !held() && workPool()->activeThreadCount() == 0; }));
        QCoreApplication::processEvents();
        QList<LongResultWindow *> results = test::shownWindows<LongResultWindow>();
        for (LongResultWindow *w : before)
            results.removeAll(w);
        if (cancel) {
            EXPECT_TRUE(results.isEmpty());
            // The held frame comes to nobody.
            EXPECT_EQ(logText().count(u" 结果 "), verdicts);
        } else {
            ASSERT_EQ(results.size(), 1);
            EXPECT_EQ(differingPixels(results.first()->image(), expected), 0);
            EXPECT_EQ(logText().count(u" 结果 "), verdicts + 1)
                << "the frame in hand got its verdict";
        }
    }
    longshot::setStitchingHook({});
    const QList<QThread *> threads = hold.threads();
    ASSERT_GE(threads.size(), 4);
    for (QThread *thread : threads)
        EXPECT_NE(thread, QCoreApplication::instance()->thread());
}

// The end's image is put together (and scaled for its window) on a thread of the work pool
// while the main thread runs on, the capture standing meanwhile; a cancel then drops it, and
// a quit waits until it is copied or its file written (not for a dropped one).
TEST_F(LongShotOnScreen, TheImageIsPutTogetherOffTheMainThreadAndAQuitWaitsForIt)
{
    PoolHold hold;
    longshot::setAssemblingHook(hold.hook());
    const auto arm = [&](bool on) { hold.arm(on); };
    const auto held = [&] { return hold.held(); };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Prefs::setSaveDir(folder.path());
    Prefs::setExportFormat(ExportFormat::png);
    const QImage expected =
        backdrop->picture().copy(QRect(kRegion.topLeft() - backdrop->pos(), kRegion.size()));

    enum class End { Finish, Save, Cancel };
    struct Case {
        const char *name;
        End end;
        bool quit;
    };
    const Case cases[] = {
        {"finished", End::Finish, false},
        {"finished, then a quit", End::Finish, true},
        {"saved, then a quit", End::Save, true},
        {"finished, then a quit and a cancel", End::Cancel, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        const QList<LongResultWindow *> before = test::shownWindows<LongResultWindow>();
        QPointer<LongShotController> capture = startWithFirstFrame();
        ASSERT_TRUE(capture);
        arm(true);
        if (c.end == End::Save)
            capture->saveAction();
        else
            capture->finish();
        ASSERT_TRUE(waitUntil(held, 20000));
        // The main thread runs on while the image is held on the pool.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        EXPECT_TRUE(waitUntil([&] { return ticks >= 10; }));
        EXPECT_EQ(LongShotController::current(), capture.data()) << "the capture stands";
        bool quitGoesOn = false;
        if (c.quit)
            LongShotController::finishForQuit([&] { quitGoesOn = true; }, 60000);
        if (c.end == End::Cancel) {
            capture->cancelAction();
            EXPECT_EQ(LongShotController::current(), nullptr);
            EXPECT_TRUE(waitUntil([&] { return quitGoesOn; })) << "nothing left to wait for";
        } else if (c.quit) {
            const int now = ticks;
            waitUntil([&] { return ticks >= now + 20; });
            EXPECT_FALSE(quitGoesOn) << "the quit waits for the image";
        }
        arm(false);
        ASSERT_TRUE(waitUntil([&] { return !held() && workPool()->activeThreadCount() == 0; }));
        if (c.quit) {
            ASSERT_TRUE(waitUntil([&] { return quitGoesOn; }, 20000));
        } else {
            ASSERT_TRUE(waitUntil([] { return !LongShotController::current(); }));
        }
        // What the user asked for is there as the quit goes on.
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        switch (c.end) {
        case End::Finish: {
            ASSERT_TRUE(copied && copied->hasImage());
            EXPECT_EQ(differingPixels(qvariant_cast<QImage>(copied->imageData()), expected), 0);
            LongResultWindow *result = newResult(before);
            ASSERT_TRUE(result);
            EXPECT_EQ(differingPixels(result->image(), expected), 0);
            break;
        }
        case End::Save:
            ASSERT_EQ(files.size(), 1);
            EXPECT_EQ(
                differingPixels(QImage(QDir(folder.path()).filePath(files.first())), expected), 0);
            QFile::remove(QDir(folder.path()).filePath(files.first()));
            break;
        case End::Cancel:
            QCoreApplication::processEvents();
            EXPECT_FALSE(copied && copied->hasImage());
            EXPECT_TRUE(files.isEmpty());
            EXPECT_EQ(test::shownWindows<LongResultWindow>().size(), before.size());
            break;
        }
        EXPECT_EQ(LongShotController::current(), nullptr);
    }
    longshot::setAssemblingHook({});
    Prefs::setSaveDir(QString());
    const QList<QThread *> threads = hold.threads();
    ASSERT_EQ(threads.size(), 4);
    for (QThread *thread : threads)
        EXPECT_NE(thread, QCoreApplication::instance()->thread());
}

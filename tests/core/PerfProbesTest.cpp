/*
 * Checks what is reported when the main thread is slow or the monitors change. The rules for the
 * messages are tested with plain numbers. The other tests create a Probes object, which collects
 * the log lines, and then cause the event itself: a sleeping timer, a click sent by xdotool or a
 * monitor added by xrandr. Those two tools need an X server, and the events are noticed only while
 * the test lets Qt process them.
 */
#include "core/PerfProbes.h"
#include "platform/InputClock.h"
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vistrel;
using vistrel::test::waitUntil;

namespace {

// Runs a real event loop (waits and wake-ups, as the program has them) until the condition
// holds or the time-out passes.
bool runLoopUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QEventLoop loop;
    QTimer check;
    // Looks at the condition every 20 ms. These wake-ups are short and stay below the limit for a
    // logged slice.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, so a condition that comes true just at the time-out still counts.
    return condition();
}

// Members are destroyed in reverse order, so the probes go first, while the list they write to
// still exists.
struct Probes {
    QStringList lines;
    std::unique_ptr<PerfProbes> probes;

    explicit Probes(bool verbose = false)
    {
        PerfProbes::Options options;
        // Keeps a pointer to this object, which therefore has to stay where it is while the probes
        // live.
        options.log = [this](const QString &line) { lines.append(line); };
        options.verbose = verbose;
        // A fixed text, so the expected line does not depend on the real screens.
        options.displaysDescription = [] { return QStringLiteral("显示器列表"); };
        options.watchInputLatency = true;
        probes = std::make_unique<PerfProbes>(options);
    }

    QStringList matching(const QString &pattern) const
    {
        return lines.filter(QRegularExpression(pattern));
    }
};

} // namespace

// Without verbose, an event is logged above 100 ms: 100 is silent, 101 is not. With verbose,
// clicks and keys are logged at any age, even 0.
TEST(InputLatency, WhichEventsAreLogged)
{
    struct Case {
        InputKind kind;
        qint64 ms;
        bool verbose;
        const char *expected; // nullptr: nothing logged
    };
    const Case cases[] = {
        {InputKind::Click, 150, false, "点击延迟 150ms（从按下到程序收到）"},
        {InputKind::Click, 100, false, nullptr},
        {InputKind::Click, 101, false, "点击延迟 101ms（从按下到程序收到）"},
        {InputKind::Move, 50, true, nullptr}, // moves only when late, even verbose
        {InputKind::Move, 120, false, "鼠标移动延迟 120ms（从按下到程序收到）"},
        {InputKind::Key, 5, true, "按键延迟 5ms（从按下到程序收到）"},
        {InputKind::Key, 5, false, nullptr},
        {InputKind::Click, 0, true, "点击延迟 0ms（从按下到程序收到）"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " verbose " << c.verbose);
        const auto message = inputLatencyMessage(c.kind, c.ms, c.verbose);
        if (c.expected)
            EXPECT_EQ(message.value_or(QString()), QString::fromUtf8(c.expected));
        else
            EXPECT_FALSE(message);
    }
}

// An event's stamp is turned into its age, or into nothing if it cannot come from the same clock.
TEST(InputLatency, ServerTimeComparesWithTheMonotonicClock)
{
    const quint64 now = inputClockNowMs();
    const auto age = inputEventAgeMs(now - 150);
    ASSERT_TRUE(age);
    EXPECT_GE(*age, 150);
    // Time passes between the two clock readings, so the age is at least 150; the extra second
    // allows for a slow machine.
    EXPECT_LT(*age, 1150);
    // The server's 32-bit time has wrapped: only the low 32 bits count.
    EXPECT_TRUE(inputEventAgeMs(quint32(now - 150)));
    // Stamps that cannot be such a time.
    EXPECT_FALSE(inputEventAgeMs(0));           // synthetic event
    EXPECT_FALSE(inputEventAgeMs(now + 5000));  // in the future
    EXPECT_FALSE(inputEventAgeMs(now - 70000)); // another clock
}

// The time goes in as seconds and comes out as whole milliseconds, cut off: 0.1005 gives 100.
// Exactly 0.1 is not yet logged.
TEST(RunLoopSlices, Messages)
{
    EXPECT_FALSE(runLoopSliceMessage(0.1, QStringLiteral("1")));
    EXPECT_FALSE(runLoopSliceMessage(0.05, QStringLiteral("1")));
    EXPECT_EQ(runLoopSliceMessage(0.1005, QStringLiteral("1")),
              QStringLiteral("主线程一次处理用了 100ms（事件类型 1）"));
    EXPECT_EQ(runLoopSliceMessage(0.2509, QStringLiteral("-")),
              QStringLiteral("主线程一次处理用了 250ms（事件类型 -）"));
}

TEST(RunLoopSlices, LongWorkBetweenTwoWaitsIsLogged)
{
    Probes probes;
    // The 250 ms sleep runs inside one timer event, so it has to show up as a single slice.
    QTimer::singleShot(30, [] { QThread::msleep(250); });
    const QString pattern = QStringLiteral("^主线程一次处理用了 (\\d+)ms（事件类型 (\\d+|-)）$");
    ASSERT_TRUE(runLoopUntil([&] { return !probes.matching(pattern).isEmpty(); }));
    const QStringList slices = probes.matching(pattern);
    // Exactly one: the short checks of the waiting loop must not be logged.
    ASSERT_EQ(slices.size(), 1) << probes.lines.join('\n').toStdString();
    const auto match = QRegularExpression(pattern).match(slices[0]);
    EXPECT_GE(match.captured(1).toInt(), 250);
    EXPECT_LT(match.captured(1).toInt(), 2000);
    // The timer's event woke the loop.
    EXPECT_EQ(match.captured(2), QString::number(int(QEvent::Timer)));
}

TEST(InputLatencyProbe, ClickThatWaitedForABusyMainThreadIsLogged)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWindow window;
    window.setGeometry(100, 100, 200, 200);
    window.show();
    // The window has to be on the screen before the click, or the click would go elsewhere.
    ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
    Probes probes;

    // The click happens while the main thread is busy; it is handled 300 ms later.
    const QPoint inside = window.geometry().center();
    QProcess xdotool;
    xdotool.start(QStringLiteral("/usr/bin/xdotool"),
                  {QStringLiteral("mousemove"), QString::number(inside.x()),
                   QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")});
    // Blocks without handling window events, so press and release stay in the queue while the
    // sleep below adds to their age.
    ASSERT_TRUE(xdotool.waitForFinished(5000));
    QThread::msleep(300);

    const QString pattern = QStringLiteral("^点击延迟 (\\d+)ms（从按下到程序收到）$");
    ASSERT_TRUE(waitUntil([&] { return probes.matching(pattern).size() >= 2; }))
        << probes.lines.join('\n').toStdString();
    for (const QString &line : probes.matching(pattern)) { // press and release
        const int ms = QRegularExpression(pattern).match(line).captured(1).toInt();
        // Less than the 300 ms slept, to leave some room in the measurement.
        EXPECT_GE(ms, 250) << line.toStdString();
        EXPECT_LT(ms, 5000) << line.toStdString();
    }
}

TEST(DisplayProbe, AddingAndRemovingAMonitorLogsTheNewList)
{
    Probes probes;
    // Counts are compared with this start value, so the test works with any number of screens.
    const int screens = int(QGuiApplication::screens().size());
    auto xrandr = [](const QStringList &arguments) {
        return QProcess::execute(QStringLiteral("/usr/bin/xrandr"), arguments);
    };
    const QString pattern = QStringLiteral("^显示器变了：显示器列表$");

    // Width and height are each given as pixels/millimetres, followed by the position: 640 by 400
    // pixels at 0, 400. "none" ties the monitor to no output.
    ASSERT_EQ(xrandr({"--setmonitor", "EXTRA", "640/169x400/106+0+400", "none"}), 0);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::screens().size() == screens + 1; }));
    // One line for one change. The text is the same each time, so after the removal only the count
    // of two shows that it was logged again.
    EXPECT_TRUE(waitUntil([&] { return probes.matching(pattern).size() == 1; }));

    ASSERT_EQ(xrandr({"--delmonitor", "EXTRA"}), 0);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::screens().size() == screens; }));
    EXPECT_TRUE(waitUntil([&] { return probes.matching(pattern).size() == 2; }))
        << probes.lines.join('\n').toStdString();
}

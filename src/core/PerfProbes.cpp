/*
 * Watches the main thread's event loop and the screens, and logs long stretches of work, late
 * input and display changes through options_.log. A stretch, or slice, opens in onAwake() or with
 * the first event the filter sees, and closes in onAboutToBlock(), which reports it and resets the
 * slice fields. In between, eventFilter() records event types for that report and passes window
 * input on to the latency check. The constructor needs an existing application object.
 */
#include "core/PerfProbes.h"

#include "core/HangWatchdog.h"
#include "core/PerfMonitor.h"
#include "platform/InputClock.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QInputEvent>
#include <QMouseEvent>
#include <QScreen>

#include <chrono>

namespace vistrel {

namespace {

// The steady clock keeps changes of the system time out of the measured durations.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Kinds whose delay is measured. The buttons are compared for equality, so a move with left and
// right held together gives nothing, as do double clicks, the wheel and key releases.
std::optional<InputKind> inputKindOf(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return InputKind::Key;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        if (static_cast<const QMouseEvent *>(event)->button() == Qt::LeftButton)
            return InputKind::Click;
        return std::nullopt;
    case QEvent::MouseMove: {
        // Plain moves and drags with the left button.
        const Qt::MouseButtons buttons = static_cast<const QMouseEvent *>(event)->buttons();
        if (buttons == Qt::NoButton || buttons == Qt::LeftButton)
            return InputKind::Move;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Wider than inputKindOf(): these types can name a slice in the log even where no latency is
// measured for them.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QString> inputLatencyMessage(InputKind kind, qint64 latencyMs, bool verbose)
{
    // Exactly 100 ms is not late. In verbose mode every key and click is logged, even at 0 ms, but
    // moves still only when late, as they come in large numbers.
    const bool late = latencyMs > 100;
    if (!late && !(verbose && kind != InputKind::Move))
        return std::nullopt;
    const char *word = kind == InputKind::Key    ? "按键"
                       : kind == InputKind::Move ? "鼠标移动"
                                                 : "点击";
    return QString::fromUtf8(word) + QStringLiteral("延迟 %1ms（从按下到程序收到）").arg(latencyMs);
}

std::optional<QString> runLoopSliceMessage(double seconds, const QString &eventType)
{
    // Exactly 0.1 s stays silent. Milliseconds are truncated, so 0.2509 s is logged as 250ms.
    if (!(seconds > 0.1))
        return std::nullopt;
    return QStringLiteral("主线程一次处理用了 %1ms（事件类型 %2）")
        .arg(qint64(seconds * 1000))
        .arg(eventType);
}

PerfProbes::PerfProbes(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
    // Display changes.
    displayChange_.setSingleShot(true);
    // Starting a running timer restarts it, so a burst of screen signals ends in one log line,
    // written once control is back in the event loop and the screens are read in their new state.
    displayChange_.setInterval(0);
    connect(&displayChange_, &QTimer::timeout, this, [this] {
        options_.log(QStringLiteral("显示器变了：") +
                     (options_.displaysDescription ? options_.displaysDescription() : QString()));
    });
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app) {
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
            watchScreen(screen);
            displayChange_.start();
        });
        connect(app, &QGuiApplication::screenRemoved, &displayChange_, qOverload<>(&QTimer::start));
        connect(app, &QGuiApplication::primaryScreenChanged, &displayChange_,
                qOverload<>(&QTimer::start));
        // screenAdded is not emitted for screens that are already there, so these are connected by
        // hand.
        for (QScreen *screen : QGuiApplication::screens())
            watchScreen(screen);
    }

    // Stretches of main-thread work: from the first thing the loop does after a wait to the
    // moment it waits again.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        // Both connections must be direct: the slots take the time at the moment of the signal,
        // and a queued call would run only after the wait it should come before.
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &PerfProbes::onAwake,
                Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &PerfProbes::onAboutToBlock, Qt::DirectConnection);
    }
    // A filter on the application object sees the events of main-thread objects before their
    // receivers do.
    QCoreApplication::instance()->installEventFilter(this);
}

void PerfProbes::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, &displayChange_, qOverload<>(&QTimer::start));
    connect(screen, &QScreen::logicalDotsPerInchChanged, &displayChange_,
            qOverload<>(&QTimer::start));
    connect(screen, &QScreen::refreshRateChanged, &displayChange_, qOverload<>(&QTimer::start));
}

void PerfProbes::onAwake()
{
    // Zero means that no slice is open. A further awake signal within a slice must not move its
    // start, or the work done so far would be lost.
    if (sliceStart_ == 0)
        sliceStart_ = steadySeconds();
}

void PerfProbes::onAboutToBlock()
{
    if (sliceStart_ > 0) {
        // The last window input names the slice in preference to the event that opened it. "-"
        // means that the awake signal opened it and no input followed. A slice from 12.00 s to
        // 12.25 s with a mouse press (type 2) is logged as 250ms, type 2.
        const int type = sliceInput_ >= 0 ? sliceInput_ : sliceEvent_;
        const QString typeText = type >= 0 ? QString::number(type) : QStringLiteral("-");
        if (auto message = runLoopSliceMessage(steadySeconds() - sliceStart_, typeText))
            options_.log(*message);
    }
    // Reset after fast slices too; otherwise the coming wait would be counted as work.
    sliceStart_ = 0;
    sliceEvent_ = -1;
    sliceInput_ = -1;
}

bool PerfProbes::eventFilter(QObject *watched, QEvent *event)
{
    // Opens the slice when an event arrives without an awake signal before it. Only then is
    // sliceEvent_ set.
    if (sliceStart_ == 0) {
        sliceStart_ = steadySeconds();
        sliceEvent_ = int(event->type());
    }
    // Input reaches the window first and is then passed on to widgets: count it once.
    if (watched->isWindowType() && isInput(event->type())) {
        sliceInput_ = int(event->type());
        noteInput(event);
    }
    // False lets the event go on to its receiver; the probe only looks.
    return false;
}

void PerfProbes::noteInput(QEvent *event)
{
    if (!options_.watchInputLatency)
        return;
    const std::optional<InputKind> kind = inputKindOf(event);
    if (!kind)
        return;
    // The cast holds because inputKindOf() accepted only key and mouse events, which derive from
    // QInputEvent. An event without a known age is skipped.
    const std::optional<qint64> age =
        inputEventAgeMs(static_cast<QInputEvent *>(event)->timestamp());
    if (!age)
        return;
    if (auto message = inputLatencyMessage(*kind, *age, options_.verbose))
        options_.log(*message);
}

void PerfProbes::installForProcess()
{
    static bool installed = false;
    // The flag is set only once an application exists, so a call that comes too early can be
    // repeated.
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;

    Options options;
    options.log = [](const QString &message) { PerfMonitor::log(message); };
    options.verbose = PerfMonitor::verbose();
    options.displaysDescription = [] { return PerfMonitor::displaysDescription(); };
    // Latency is measured only on Qt's X11 platform; elsewhere noteInput() returns at once, while
    // slices are still named by their input.
    options.watchInputLatency = QGuiApplication::platformName() == QLatin1String("xcb");
    // The application is the parent and deletes the probe.
    new PerfProbes(options, QCoreApplication::instance());

    // Watches for the rest of the process.
    auto *watchdog = new HangWatchdog(HangWatchdog::defaultOptions());
    watchdog->start();
}

} // namespace vistrel

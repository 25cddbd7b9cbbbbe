#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QScreen;

namespace vistrel {

enum class InputKind { Click, Move, Key };

// The log line for an input event that reached the program `latencyMs` after it happened:
// every event later than 100 ms; in verbose mode also every click and key press. Nothing
// when the event is not to be logged.
std::optional<QString> inputLatencyMessage(InputKind kind, qint64 latencyMs, bool verbose);

// The log line for a stretch of main-thread work longer than 0.1 s; eventType is the
// numeric type of the event that was being handled, or "-".
std::optional<QString> runLoopSliceMessage(double seconds, const QString &eventType);

// The main-thread probes of the performance log: display changes, long stretches of
// main-thread work between two waits of the event loop, and input events that arrived
// late. They only log. Construct on the main thread after the application object.
class PerfProbes : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const QString &)> log;
        bool verbose = false;
        std::function<QString()> displaysDescription;
        // Input latency needs time stamps of the window system that compare with the
        // monotonic clock (X11).
        bool watchInputLatency = false;
    };

    explicit PerfProbes(Options options, QObject *parent = nullptr);

    // Installs the probes and the hang watchdog for the life of the process, logging through
    // PerfMonitor. Called once by PerfMonitor::start(); later calls do nothing.
    static void installForProcess();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchScreen(QScreen *screen);
    void onAwake();
    void onAboutToBlock();
    void noteInput(QEvent *event);

    Options options_;
    QTimer displayChange_;  // folds the signals of one display change into one line
    double sliceStart_ = 0; // 0: the loop is waiting (or no wake-up seen yet)
    int sliceEvent_ = -1;   // the event that woke the loop
    int sliceInput_ = -1;   // the latest input event handled in this stretch
};

} // namespace vistrel

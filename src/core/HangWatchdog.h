#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vistrel {

// Allows at most one hang sample per spacing: never two at once, none while less than or
// exactly `spacing` has passed since the last one started; the first is always allowed.
class HangSampleThrottle {
public:
    explicit HangSampleThrottle(double spacingSeconds = 20.0) : spacing_(spacingSeconds) {}

    // True when a sample may start at `now` (seconds of a steady clock); it then counts as
    // running until end().
    bool begin(double now);
    void end() { sampling_ = false; }

private:
    double spacing_;
    bool sampling_ = false;
    std::optional<double> lastStart_;
};

// The sample file name of a log time stamp: "03-07 14:05:09.123" gives
// "hang-03-07_140509.123.txt" (the blank becomes "_", the colons go).
QString hangSampleName(const QString &stamp);

// Deletes the hang samples ("hang-*") of the folder whose names sort first, keeping `keep`.
void removeOldHangSamples(const QString &folder, int keep = 10);

// Watches the main thread: a thread of its own posts a pong to the main thread every
// interval and, when the main thread has not answered one for longer than the threshold,
// logs the hang, samples the stacks of the process into a "hang-" file of the log folder and
// logs whether the main thread has recovered by then. A hang within the sample spacing of
// the last sample is logged without one. Every hang is logged once more when it ends, with
// its whole length: pongs go on while a sample is taken, so a hang that begins meanwhile is
// measured too.
class HangWatchdog {
public:
    struct Options {
        std::chrono::milliseconds interval{100};
        std::chrono::milliseconds threshold{400};
        double sampleSpacingSeconds = 20.0;
        int keepSamples = 10;
        QString folder; // where the samples go
        std::function<void(const QString &)> log;
        std::function<QString()> busiestProcesses;
        std::function<void(const QString &path)> sample;
    };

    // The program's watchdog: log and folder of PerfMonitor, /proc for the busiest processes,
    // eu-stack for the samples.
    static Options defaultOptions();

    // Construct on the main thread; watching begins with start().
    explicit HangWatchdog(Options options);
    // Stops and joins the thread (the program's watchdog is never destroyed).
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

    void start();

private:
    static double now();
    void run();
    void onHang(double gap);
    // Logs the hangs that have ended since the last call.
    void logEnded();
    double sinceLastPong() const;
    void postPong();
    // True when the main thread answers a fresh pong within the threshold.
    bool mainThreadAnswers();
    // Sleeps up to `time`; true when the watchdog is being stopped.
    bool waitForStop(std::chrono::milliseconds time);

    Options options_;
    HangSampleThrottle throttle_;
    // The hang going on was logged when it was noticed.
    bool noticed_ = false;
    // What the main thread's answers tell, shared with the queued pongs, which may outlive
    // this object: when it last answered (seconds of the steady clock), and the longest a
    // pong waited for its answer since the watchdog last looked. The second catches a stop
    // of the whole process: on waking the main thread may answer the pong that waited before
    // the watchdog's own thread gets to look at the time of the last answer.
    // A pong answered later than the threshold after the main thread last answered (or after
    // the pong before it was asked) ends a hang of that length; they wait in `ended` for the
    // watchdog's thread to log them.
    struct Answers {
        std::atomic<double> last{0};
        std::atomic<double> longestWait{0};
        std::mutex endedMutex;
        std::vector<double> ended;
    };
    std::shared_ptr<Answers> answers_;
    std::unique_ptr<QObject> mainContext_; // receives the pongs on the main thread
    std::thread thread_;
    std::mutex stopMutex_;
    std::condition_variable stopCondition_;
    bool stopping_ = false;
};

} // namespace vistrel

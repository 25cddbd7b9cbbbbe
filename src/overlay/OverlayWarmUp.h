#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace vistrel {

// Makes, once the program has started and in short steps while the main thread is idle, what
// the first overlay would otherwise make while the user waits for it: the fonts, icons and
// style of its bars (by building and painting a view that is never shown), the cross
// pointer, and the memory each overlay window paints into (written a band at a time, so that
// the first paint finds its pages in place). A step takes a few milliseconds, one per turn
// of the event loop with a pause between them; none runs while a capture is live.
class OverlayWarmUp : public QObject {
    Q_OBJECT
public:
    // Begins after `delayMs`, for the overlay windows that exist by then (made by
    // OverlayWindow::prepareAll()). Does nothing while an earlier start is under way.
    static void start(int delayMs = kStartDelayMs);
    // Whether every step of the last start has run.
    static bool finished();
    // Called at each turn, after the step (`ran`) or instead of it while a capture is live
    // (tests watch the steps with it); an empty function removes it.
    static void setStepHook(std::function<void(bool ran)> hook);

    // The object name of the view it paints aside while it exists.
    static constexpr const char *kStandInName = "overlay warm-up";
    // After the start, so the tray and the rest of the start are done first.
    static constexpr int kStartDelayMs = 300;
    // Between two steps, so that the events that came meanwhile are served first.
    static constexpr int kStepGapMs = 10;

private:
    OverlayWarmUp();
    void planSteps();
    void runStep();

    QTimer timer_;
    QList<std::function<void()>> steps_;
    bool planned_ = false;
};

} // namespace vistrel

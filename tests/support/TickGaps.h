#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace vistrel::test {

// Watches the main thread: a timer ticks every `intervalMs` while the watch lives, and the
// longest gap between two ticks is how long the thread was held up at most.
class TickGaps {
public:
    explicit TickGaps(int intervalMs)
    {
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            if (lastTick_ >= 0)
                longest_ = std::max(longest_, now - lastTick_);
            lastTick_ = now;
        });
        clock_.start();
        ticker_.start(intervalMs);
    }

    // Whether the timer has ticked once (the event loop runs).
    bool ticking() const { return lastTick_ >= 0; }
    void stop() { ticker_.stop(); }
    qint64 longestMs() const { return longest_; }

private:
    QElapsedTimer clock_;
    QTimer ticker_;
    qint64 lastTick_ = -1;
    qint64 longest_ = 0;
};

} // namespace vistrel::test

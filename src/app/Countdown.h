#pragma once

#include "core/Prefs.h"

#include <QObject>
#include <QTimer>

namespace vistrel {

// The delayed capture's countdown: one repeating one-second timer. start(n) announces n at
// once, n − 1 a second later, … 1, and finishes n seconds after the start (at once for 0).
class Countdown : public QObject {
    Q_OBJECT
public:
    // The longest delay the settings offer; a larger stored value counts as this.
    static constexpr qint64 maxSeconds = Prefs::maxDelaySeconds;

    // The stored delay as the countdown runs it: below 0 counts as 0, above maxSeconds as
    // maxSeconds.
    static int clampedSeconds(qint64 stored);

    explicit Countdown(QObject *parent = nullptr);

    // Starts counting down from clampedSeconds(seconds). False, and nothing changes, while a
    // countdown runs.
    bool start(qint64 seconds);
    bool isRunning() const { return timer_.isActive(); }

Q_SIGNALS:
    void tick(int remainingSeconds);
    void finished();

private:
    void step();

    QTimer timer_;
    int remaining_ = 0;
};

} // namespace vistrel

#include "app/Countdown.h"

#include "core/Prefs.h"

#include <algorithm>

namespace vistrel {

int Countdown::clampedSeconds(qint64 stored)
{
    return Prefs::clampedDelay(stored);
}

Countdown::Countdown(QObject *parent) : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Countdown::step);
}

bool Countdown::start(qint64 seconds)
{
    if (isRunning())
        return false;
    remaining_ = clampedSeconds(seconds);
    // Without a delay the capture still waits for the event loop, like every other start.
    timer_.start(remaining_ > 0 ? 1000 : 0);
    if (remaining_ > 0)
        Q_EMIT tick(remaining_);
    return true;
}

void Countdown::step()
{
    if (remaining_ <= 1) {
        timer_.stop();
        remaining_ = 0;
        Q_EMIT finished();
        return;
    }
    --remaining_;
    Q_EMIT tick(remaining_);
}

} // namespace vistrel

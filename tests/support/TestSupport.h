#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

#include <functional>

namespace vistrel::test {

// Processes events until the condition holds or the time-out passes; returns the last
// value of the condition. Tests wait for conditions, never for fixed delays.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The private folder that the test main made for this test binary: HOME,
// XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_CACHE_HOME point below it.
QString testRoot();

// Path of a file in the source tree (for fixtures).
QString sourcePath(const QString &relative);

} // namespace vistrel::test

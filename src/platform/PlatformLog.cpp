/*
 * Keeps one process-wide sink behind a mutex and passes log lines to it.
 */
#include "platform/PlatformLog.h"

#include <QMutex>
#include <QMutexLocker>

namespace vistrel {

namespace {

QMutex sinkMutex;

PlatformLogSink &sink()
{
    static PlatformLogSink current;
    return current;
}

} // namespace

void setPlatformLogSink(PlatformLogSink newSink)
{
    QMutexLocker lock(&sinkMutex);
    sink() = std::move(newSink);
}

void platformLog(const QString &line)
{
    PlatformLogSink current;
    {
        // Released before the call below, so a sink may itself log or be replaced.
        QMutexLocker lock(&sinkMutex);
        current = sink();
    }
    if (current)
        current(line);
}

} // namespace vistrel

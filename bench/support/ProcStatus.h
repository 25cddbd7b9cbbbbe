#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vistrel::bench {

// A memory figure of this process from /proc/self/status ("VmRSS", "VmHWM", …) in MB; 0
// where it cannot be read.
inline double statusMB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// What is resident now, and its high-water mark.
inline double residentMB()
{
    return statusMB("VmRSS");
}
inline double peakMB()
{
    return statusMB("VmHWM");
}

} // namespace vistrel::bench

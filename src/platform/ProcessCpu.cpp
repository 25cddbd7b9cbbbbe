/*
 * Ranks processes by the CPU time they used between two snapshots of /proc. readAll builds a
 * snapshot by calling readStat for each numeric directory name; busiestProcesses takes one,
 * sleeps, takes another and subtracts the matching pids. Nothing is kept between calls.
 */
#include "platform/ProcessCpu.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vistrel {

namespace {

struct ProcessTime {
    QString name;
    qint64 ticks = 0; // user + system time
};

// /proc/<pid>/stat: "pid (comm) state ppid …"; the name may hold blanks and parentheses,
// so it ends at the last ")". utime and stime are the 12th and 13th fields after it.
bool readStat(const QString &pid, ProcessTime &out)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Skips the blank after the parenthesis too, so fields[0] is the state and fields[11] and
    // fields[12] are utime and stime.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return false;
    bool okUser = false, okSystem = false;
    out.name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    out.ticks = fields[11].toLongLong(&okUser) + fields[12].toLongLong(&okSystem);
    return okUser && okSystem;
}

std::map<QString, ProcessTime> readAll()
{
    std::map<QString, ProcessTime> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        ProcessTime time;
        // A process that ends after the listing can no longer be read and is left out.
        if (numeric && readStat(entry, time))
            all.emplace(entry, time);
    }
    return all;
}

} // namespace

QString busiestProcesses(int count, std::chrono::milliseconds window)
{
    const auto before = readAll();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const auto after = readAll();
    // Measured, not taken from window: the sleep can overrun, and the second readAll takes time as
    // well.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    if (after.empty() || seconds <= 0 || ticksPerSecond <= 0)
        return {};

    struct Usage {
        double percent;
        QString name;
    };
    std::vector<Usage> usage;
    for (const auto &[pid, now] : after) {
        auto earlier = before.find(pid);
        // A process born during the window counts all its time.
        const qint64 used = now.ticks - (earlier != before.end() ? earlier->second.ticks : 0);
        // At 100 ticks per second, 10 ticks in 0.2 s are 100 * 10 / 100 / 0.2 = 50 percent;
        // several busy threads can take a process above 100.
        usage.push_back({100.0 * double(used) / ticksPerSecond / seconds, now.name});
    }
    // Equal shares keep the map's order, which compares pids as text: "10" comes before "9".
    std::stable_sort(usage.begin(), usage.end(),
                     [](const Usage &a, const Usage &b) { return a.percent > b.percent; });
    QStringList top;
    for (const Usage &u : usage) {
        if (top.size() == count)
            break;
        top.append(QStringLiteral("%1 %2").arg(u.percent, 0, 'f', 1).arg(u.name));
    }
    return top.join(QStringLiteral("，"));
}

} // namespace vistrel

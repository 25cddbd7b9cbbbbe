/*
 * Dumps the stacks of the running process to a text file by pointing an external debugger at its
 * own pid. One descriptor is shared by the headings and notes written here and by the tool runs.
 * Each heading is written before its tool starts, so the text stays in order.
 */
#include "platform/StackSampler.h"

#include "platform/ToolRunner.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vistrel {

namespace {

// Must stay at least 2: the step between snapshots is the span divided by one less than this.
constexpr int snapshots = 3;

bool writeAll(int fd, const QByteArray &bytes)
{
    // write() may accept only part of the bytes, so each round continues after those already
    // written.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

ToolRun snapshot(int fd, std::chrono::milliseconds timeout)
{
    const QString pid = QString::number(getpid());
    const QString euStack = QStringLiteral("/usr/bin/eu-stack");
    if (QFile::exists(euStack))
        return runTool(euStack, {QStringLiteral("-p"), pid}, fd, timeout, true);
    return runTool(QStringLiteral("/usr/bin/gdb"),
                   {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"), pid,
                    QStringLiteral("-ex"), QStringLiteral("thread apply all bt")},
                   fd, timeout, true);
}

} // namespace

bool sampleOwnStacks(const QString &filePath, std::chrono::milliseconds span,
                     std::chrono::milliseconds snapshotTimeout)
{
    const int fd = open(QFile::encodeName(filePath).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto start = std::chrono::steady_clock::now();
    // The first and last snapshots sit at the ends of the span: 2000 ms gives starts at 0, 1000
    // and 2000 ms.
    const auto step = span / (snapshots - 1);
    bool anyStarted = false;
    for (int i = 0; i < snapshots; ++i) {
        // Waiting for a fixed point in time keeps slow tools from adding up; when it has already
        // passed, the next snapshot starts at once.
        if (i > 0)
            std::this_thread::sleep_until(start + step * i);
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        writeAll(fd, QStringLiteral("=== 快照 %1/%2（+%3ms）===\n")
                         .arg(i + 1)
                         .arg(snapshots)
                         .arg(at.count())
                         .toUtf8());
        const ToolRun run = snapshot(fd, snapshotTimeout);
        // One started tool is enough for success, even if it then timed out.
        anyStarted = anyStarted || run.started;
        if (!run.started)
            writeAll(fd, QByteArrayLiteral("（无法启动 eu-stack 或 gdb）\n"));
        else if (run.timedOut)
            writeAll(fd, QByteArrayLiteral("（超时，已终止）\n"));
        writeAll(fd, QByteArrayLiteral("\n"));
    }
    close(fd);
    return anyStarted;
}

} // namespace vistrel

#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace vistrel {

struct ToolRun {
    bool started = false;  // false: the tool could not be launched
    bool timedOut = false; // it ran past the time-out and was killed
    int exitCode = -1;     // its exit status when it ended by itself
};

// Runs a system tool by absolute path with an argument list, never through a shell, and
// waits for it on the calling thread (so never call it on the main thread). Its standard
// output goes to outputFd (the null device for -1), its standard error to the null device.
// A tool still running after timeout is killed. With mayTraceUs the tool may attach to this
// process with ptrace while it runs (needed under Yama's ptrace restrictions for a
// debugger to sample its own parent).
ToolRun runTool(const QString &path, const QStringList &arguments, int outputFd,
                std::chrono::milliseconds timeout, bool mayTraceUs = false);

} // namespace vistrel

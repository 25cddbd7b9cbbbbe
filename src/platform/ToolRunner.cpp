#include "platform/ToolRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vistrel {

namespace {

// Debuginfod would send the tool to the network for symbols; samples must stay local and
// quick.
std::vector<std::string> toolEnvironment()
{
    std::vector<std::string> env;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "DEBUGINFOD_URLS=", 16) != 0)
            env.emplace_back(*entry);
    }
    return env;
}

std::vector<char *> pointersTo(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (std::string &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for the child up to the deadline; true when it has ended (and was reaped).
bool waitForExit(pid_t pid, std::chrono::steady_clock::time_point deadline, int &status)
{
    // A pidfd becomes readable when the child ends, so the wait needs no polling loop.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            if (pidfd >= 0)
                close(pidfd);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (pidfd >= 0)
                close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd fd = {pidfd, POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        } else {
            usleep(10000);
        }
    }
}

} // namespace

ToolRun runTool(const QString &path, const QStringList &arguments, int outputFd,
                std::chrono::milliseconds timeout, bool mayTraceUs)
{
    ToolRun run;
    if (!path.startsWith(QLatin1Char('/')))
        return run;

    // Everything the child needs is prepared before fork: between fork and exec a child of a
    // threaded process may only make plain system calls.
    std::vector<std::string> argStrings{path.toStdString()};
    for (const QString &argument : arguments)
        argStrings.push_back(argument.toStdString());
    std::vector<std::string> envStrings = toolEnvironment();
    std::vector<char *> argv = pointersTo(argStrings);
    std::vector<char *> envp = pointersTo(envStrings);

    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0)
        return run;
    const int out = outputFd >= 0 ? outputFd : nullFd;
    // The child waits at this gate until the parent has allowed it to trace us; it reports
    // a failed exec through the second pipe, which an exec closes unread.
    int gate[2];
    int report[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        close(nullFd);
        return run;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(gate[0]);
        close(gate[1]);
        close(nullFd);
        return run;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        char go = 0;
        while (read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        dup2(nullFd, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(nullFd, STDERR_FILENO);
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t told = write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(gate[0]);
    close(report[1]);
    close(nullFd);
    if (pid < 0) {
        close(gate[1]);
        close(report[0]);
        return run;
    }
    if (mayTraceUs)
        prctl(PR_SET_PTRACER, pid, 0, 0, 0); // fails harmlessly without Yama
    const char go = 1;
    [[maybe_unused]] const ssize_t written = write(gate[1], &go, 1);
    close(gate[1]);
    int execError = 0;
    ssize_t got;
    while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    run.started = got == 0;

    int status = 0;
    const bool ended = waitForExit(pid, std::chrono::steady_clock::now() + timeout, status);
    if (!ended) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.timedOut = true;
    }
    if (mayTraceUs) {
        prctl(PR_SET_PTRACER, 0, 0, 0, 0);
        // A tracer killed while it held us stopped must not leave the process frozen.
        if (run.timedOut)
            kill(getpid(), SIGCONT);
    }
    if (!run.timedOut && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

} // namespace vistrel

#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vistrel::test {

// How a forked child ended.
struct ChildEnd {
    bool exited = false; // else killed by a signal
    int code = -1;       // exit status, or the signal
    bool ok() const { return exited && code == 0; }
};

struct ChildLimits {
    // Files cannot grow past this many bytes, as on a full disk. With killOnFileSize the
    // child keeps the default action of SIGXFSZ and the kernel ends it in the middle of the
    // write that crosses the limit; otherwise that write fails with EFBIG.
    std::optional<rlim_t> fileSize;
    bool killOnFileSize = false;
    // The child is ended by SIGALRM after this long: a body that hangs fails the test
    // instead of stopping it.
    unsigned seconds = 20;
    // The most memory the child may map.
    std::optional<rlim_t> memory;
};

// Runs the body in a forked child under the limits; its return value is the child's exit
// status. The body must not use the event loop or the display connection of the test
// process.
inline ChildEnd runChild(const std::function<int()> &body, const ChildLimits &limits = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto lower = [](int resource, rlim_t value) {
            rlimit limit{};
            ::getrlimit(resource, &limit);
            limit.rlim_cur = value;
            ::setrlimit(resource, &limit);
        };
        if (limits.fileSize) {
            std::signal(SIGXFSZ, limits.killOnFileSize ? SIG_DFL : SIG_IGN);
            lower(RLIMIT_FSIZE, *limits.fileSize);
        }
        if (limits.memory)
            lower(RLIMIT_AS, *limits.memory);
        std::signal(SIGALRM, SIG_DFL);
        ::alarm(limits.seconds);
        ::_exit(body());
    }
    ChildEnd end;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
}

// While it lives, files of this process cannot grow past the limit, and a write that would
// fails with EFBIG (as on a full disk) instead of ending the process.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
    rlimit old_{};
};

} // namespace vistrel::test

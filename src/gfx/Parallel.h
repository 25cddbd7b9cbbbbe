#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace vistrel::gfx {

// Below this much work (pixels touched, roughly) handing parts to other threads costs more
// than it saves.
constexpr qint64 parallelWork = 1 << 19;

// How forRanges shares its parts out: the application hands in its work pool's way of
// running items side by side (the painting helpers own no threads, and never use Qt's global
// pool, which Qt's own painting waits on). `forEach(count, work)` runs work(i) for each i
// and returns when all are done, safely from a thread of that pool too; `threads` is how
// many it has. Set once at start-up; until then the parts run on the calling thread.
struct ParallelRunner {
    int threads = 1;
    void (*forEach)(int count, const std::function<void(int)> &work) = nullptr;
};
void setParallelRunner(ParallelRunner runner);
ParallelRunner parallelRunner();

// Runs work(begin, end) over the items [0, count), in parts side by side when there is
// enough work to share (`workPerItem` for each item). The calling thread takes part.
template <typename Work> void forRanges(int count, qint64 workPerItem, const Work &work)
{
    const ParallelRunner runner = parallelRunner();
    const qint64 byWork = qint64(count) * workPerItem / parallelWork;
    const int parts =
        runner.forEach ? int(std::min<qint64>({qint64(runner.threads), qint64(count), byWork})) : 1;
    if (parts <= 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    runner.forEach(parts, [&](int part) {
        work(int(qint64(count) * part / parts), int(qint64(count) * (part + 1) / parts));
    });
}

} // namespace vistrel::gfx

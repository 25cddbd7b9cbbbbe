#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace vistrel::gfx {

// Below this much work (pixels touched, roughly) handing parts to other threads costs more
// than it saves.
constexpr qint64 parallelWork = 1 << 19;

// Runs work(begin, end) over the items [0, count), in parts on the global thread pool when
// there is enough work to share (`workPerItem` for each item). The calling thread takes
// part and waits for the rest, so this is safe from a pool thread too.
template <typename Work> void forRanges(int count, qint64 workPerItem, const Work &work)
{
    const qint64 byWork = qint64(count) * workPerItem / parallelWork;
    const int parts = int(std::min<qint64>(
        {qint64(QThreadPool::globalInstance()->maxThreadCount()), qint64(count), byWork}));
    if (parts <= 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < parts; ++i)
        ranges.emplace_back(int(qint64(count) * i / parts), int(qint64(count) * (i + 1) / parts));
    QtConcurrent::blockingMap(
        ranges, [&](const std::pair<int, int> &range) { work(range.first, range.second); });
}

} // namespace vistrel::gfx

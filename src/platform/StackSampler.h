#pragma once

#include <QString>

#include <chrono>

namespace vistrel {

// Writes the call stacks of every thread of this process into a text file: a few
// snapshots spread over `span`, taken by eu-stack (gdb when it is missing). Each snapshot
// is time-boxed, so a stuck tool costs at most `snapshotTimeout`. Blocks the caller for
// about `span`: run it on a thread of its own, never the main thread. Returns false when
// the file could not be written or no tool could be started.
bool sampleOwnStacks(const QString &filePath,
                     std::chrono::milliseconds span = std::chrono::milliseconds(2000),
                     std::chrono::milliseconds snapshotTimeout = std::chrono::seconds(5));

} // namespace vistrel

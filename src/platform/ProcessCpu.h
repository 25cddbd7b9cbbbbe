#pragma once

#include <QString>

#include <chrono>

namespace vistrel {

// The busiest processes of the system, measured from /proc over `window`: up to `count`
// entries of the CPU share in percent of one core and the command name ("97.5 vistrel"),
// highest first, joined with "，". Empty when /proc cannot be read. Blocks for `window`:
// not for the main thread.
QString busiestProcesses(int count = 5,
                         std::chrono::milliseconds window = std::chrono::milliseconds(200));

} // namespace vistrel

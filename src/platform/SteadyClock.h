#pragma once

#include <chrono>
#include <cstdint>

namespace vistrel {

// The monotonic clock that stamps captured frames, audio and clicks alike, in microseconds.
inline std::int64_t steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace vistrel

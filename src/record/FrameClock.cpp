#include "record/FrameClock.h"

#include <algorithm>

namespace vistrel::record {

FrameClock::FrameClock(std::int64_t startUs, int fps) : startUs_(startUs), fps_(std::max(1, fps)) {}

std::int64_t FrameClock::slotUs(std::int64_t slot) const
{
    // From the start each time, so that the beat does not drift by a rounded interval.
    return startUs_ + slot * 1000000 / fps_;
}

std::int64_t FrameClock::dueBefore(std::int64_t nowUs) const
{
    if (nowUs <= startUs_)
        return 0;
    // Slot k has begun before now when start + k·10⁶/fps < now.
    const std::int64_t elapsed = nowUs - startUs_;
    std::int64_t k = (elapsed * fps_ - 1) / 1000000 + 1;
    // Integer rounding of slotUs: settle on the exact count.
    while (k > 0 && slotUs(k - 1) >= nowUs)
        --k;
    while (slotUs(k) < nowUs)
        ++k;
    return k;
}

std::int64_t FrameClock::take(std::int64_t nowUs)
{
    // The last slot that begins at or before now + half an interval: the nearest one.
    const std::int64_t slot = std::max(next_, dueBefore(nowUs + 500000 / fps_ + 1) - 1);
    lost_ += slot - next_;
    next_ = slot + 1;
    return slot;
}

void FrameClock::stopAt(std::int64_t stopUs)
{
    const std::int64_t due = dueBefore(stopUs);
    if (due > next_) {
        lost_ += due - next_;
        next_ = due;
    }
}

} // namespace vistrel::record

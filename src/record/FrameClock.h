#pragma once

#include <cstdint>

namespace vistrel::record {

// The beat of a recording's grabs: slot k begins at start + k / fps, for as long as the
// recording runs. A grab fills the slot nearest to the moment it starts and is stamped with
// that slot's time, so the video keeps an even pace whatever the grab itself cost, and no
// picture is more than half an interval away from its stamp. Slots without such a grab (a
// grab that took too long, a thread that got no processor time, a stop in the middle of a
// grab) are counted as lost. After a stall the clock does not move its beat to the moment of
// the late grab: the grabs that follow stay on the slots they were due on, and every slot is
// either grabbed once or counted.
class FrameClock {
public:
    FrameClock(std::int64_t startUs, int fps);

    // When slot `slot` begins.
    std::int64_t slotUs(std::int64_t slot) const;
    // When the next slot to grab begins (a grab should not start before).
    std::int64_t nextDueUs() const { return slotUs(next_); }

    // A grab that starts at `nowUs`: the slot it fills (the nearest, never one already
    // filled). The slots between the previous grab's and this one count as lost: a grab half
    // an interval late stands for the next slot, not for the one it was due on.
    std::int64_t take(std::int64_t nowUs);

    // The recording stopped at `stopUs`: the slots begun before it that got no grab count as
    // lost.
    void stopAt(std::int64_t stopUs);

    // Slots due and not grabbed so far.
    int lost() const { return int(lost_); }

    // Slots begun before `nowUs` (all that were due by then).
    std::int64_t dueBefore(std::int64_t nowUs) const;

private:
    std::int64_t startUs_;
    int fps_;
    std::int64_t next_ = 0; // the first slot not yet grabbed or counted
    std::int64_t lost_ = 0;
};

} // namespace vistrel::record

#pragma once

namespace vistrel {

// Input that the program sends as if the user had made it (the scrolling capture's automatic
// scrolling). Wheels on this desktop move in clicks: how far one click scrolls is up to the
// application under the pointer.
class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // Turns the wheel by `clicks` notches at the pointer's position: positive scrolls the
    // content towards its end (down, or right with `horizontal`), negative back. False when
    // nothing could be sent.
    virtual bool scrollWheel(int clicks, bool horizontal) = 0;

    // The synthetic input of the running desktop session; null when it cannot send any.
    static SyntheticInput *shared();

    // Makes shared() give this input instead of the desktop session's (tests put a fake in
    // its place; the caller keeps it alive while it is set); null brings the session's back.
    static void setShared(SyntheticInput *input);
};

} // namespace vistrel

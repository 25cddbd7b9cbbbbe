#pragma once

#include "longshot/LongShotEnd.h"

#include <QString>

namespace vistrel {

// Why steps of a scrolling capture took no frame, for the user: told while capturing when
// the screen under our windows keeps not redrawing (nothing would ever be captured), and
// in the notice that nothing was captured when the capture ends without a frame.
class FrameMisses {
public:
    enum class Why {
        NoRepaint,    // our windows stepped aside, but what lies beneath did not redraw
        PointerOnOwn, // the pointer rests on a window of ours over the region
        GrabFailed,   // the screen could not be grabbed
    };

    // A step took no frame for this reason. Returns the notice to show now, empty when
    // there is none: the second refusal in a row for want of a repaint (some seconds
    // without a frame) is told, once until a frame is taken again.
    QString missed(Why why);
    static constexpr double kNoticeSeconds = 3;
    // A frame was taken.
    void taken();
    // "没有截到内容", with the reason of the last step that took no frame (standing longer,
    // as there is more to read).
    LongShotEndToast nothingCaptured() const;

private:
    bool any_ = false;
    Why last_ = Why::GrabFailed;
    int noRepaintRun_ = 0;
};

} // namespace vistrel

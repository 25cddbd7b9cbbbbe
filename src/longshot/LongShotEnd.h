#pragma once

#include <QString>

namespace vistrel {

// Why a scrolling capture ended with its image.
enum class LongShotEnd {
    Finished,      // the user finished it (Return, the finish button)
    PageEnd,       // automatic scrolling came to the end of the page
    NoScroll,      // automatic scrolling found a page whose picture never changed: one screen
    NotJoined,     // automatic scrolling ended with one screen: the picture changed, but nothing
                   // that came after the first frame could be joined to it
    StitchStopped, // the user finished while stitching stood stopped short of the page shown
    TimeLimit,     // automatic scrolling ran out of its time while the page still moved
    MaxLength,     // the stitched image reached the longest it may be
};

// The one toast that confirms that the image was copied and, where the capture ended by
// itself for a reason the user may not see, says that reason.
struct LongShotEndToast {
    QString text;
    double seconds = 0;
};
LongShotEndToast copiedToast(LongShotEnd end);

} // namespace vistrel

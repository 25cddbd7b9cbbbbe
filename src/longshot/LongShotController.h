#pragma once

#include <QRectF>

class QScreen;

namespace vistrel {

// The scrolling capture. Only what the capture overlay needs of it exists so far: whether
// one runs (a capture never starts while it does) and the hand-off of a selected region.
class LongShotController {
public:
    // The running scrolling capture, or null when none runs.
    static LongShotController *current();

    // Whether scrolling capture can be started in this build; until it can, the overlay
    // keeps its button disabled and refuses the intent.
    static bool isAvailable();

    // Starts a scrolling capture of `rect`, in points of `screen` relative to its frame
    // (origin bottom left). Does nothing while one runs. Main thread.
    static void start(QScreen *screen, const QRectF &rect);
};

} // namespace vistrel

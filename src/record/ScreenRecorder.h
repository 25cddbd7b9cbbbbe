#pragma once

#include <QRectF>

class QScreen;

namespace vistrel {

// The screen recorder. Only what the status menu, the hotkeys and the capture overlay call
// exists so far.
class ScreenRecorder {
public:
    // The running recording, or null.
    static ScreenRecorder *current();

    // Whether recording can be started in this build; until it can, the overlay keeps its
    // button disabled and refuses the record intent.
    static bool isAvailable();

    // Stops the running recording; without one, opens the capture overlay so that the user
    // picks the region to record. Main thread.
    static void toggle();

    // Starts recording `rect`, in points of `screen` relative to its frame (origin bottom
    // left). Does nothing while a recording runs. Main thread.
    static void start(QScreen *screen, const QRectF &rect);
};

} // namespace vistrel

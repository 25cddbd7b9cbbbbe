#pragma once

#include "annotate/Vocabulary.h"
#include "core/Prefs.h"
#include "output/HandOffs.h"
#include "overlay/FinalRender.h"
#include "overlay/OverlayHooks.h"

#include <optional>

namespace vistrel {

// What a capture session reads from the preferences as it starts: the settings its views'
// tools begin with and what the preselection needs. Changes the session makes are written
// back to the preferences as they happen; changes made elsewhere meanwhile reach the next
// session.
struct SessionPrefs {
    qint64 colorIndex = 0;
    qint64 sizeIndex = 1;
    TextStyle textStyle = TextStyle::bold;
    qint64 textFont = 0;
    qint64 textSizeIndex = 0;
    qreal cornerRadius = 0;
    bool shadow = false;
    Tool shapeTool = Tool::rect;
    std::optional<LastRegion> lastRegion;
    qint64 presetWidth = 400; // pixels, for the fixed-size preselection
    qint64 presetHeight = 300;

    // The preferences as they are now.
    static SessionPrefs read();
};

// Everything a capture session and its views use from the rest of the program, given to the
// session as it starts instead of being looked up: the overlay's hooks (options bar, text
// typing, multi-window pick), the hand-offs to other windows, and the preferences snapshot.
// A test gives a session services of its own.
struct SessionServices {
    OverlayHooks hooks;
    HandOffs handOffs;
    SessionPrefs prefs;
    // The most pixels a selection of an opened image is made of; a larger one is made
    // smaller as a whole, and the user is told.
    qint64 largestFinalPixels = kLargestFinalPixels;

    // The overlay's hooks and the hand-offs the app installed at start-up, with the
    // preferences as they are now.
    static SessionServices installed();
};

} // namespace vistrel

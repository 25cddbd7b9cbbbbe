#pragma once

#include <QRectF>

namespace vistrel {

// What a capture is for, decided when it starts.
enum class CaptureIntent {
    normal,           // select, annotate, then copy, save, pin, ...
    ocr,              // hand the selection to text recognition at once
    translate,        // hand the selection to the translation window at once
    longShot,         // hand the region to the scrolling capture
    shell,            // hand the selection to the device-frame window
    windowUnderMouse, // take the window under the pointer and finish at once
    record,           // hand the region to the screen recorder
};

// What the overlay draws on.
enum class Board {
    screen,     // the frozen screen
    blackboard, // a blank dark canvas
    whiteboard, // a blank white canvas
};

// The initial selection of a capture.
struct Preselect {
    enum class Kind {
        rect,                 // `rect`, in global points (origin bottom left of the primary screen)
        none,                 // the user picks a region
        lastRegion,           // the region of the last finished capture (Prefs::lastRegion)
        fullScreenUnderMouse, // the whole screen under the pointer
        fixedSize,            // Prefs::presetWidth × presetHeight pixels centred on the pointer
    };

    Kind kind = Kind::none;
    QRectF rect;

    static Preselect none() { return {}; }
    static Preselect ofRect(const QRectF &global) { return {Kind::rect, global}; }
    static Preselect lastRegion() { return {Kind::lastRegion, {}}; }
    static Preselect fullScreenUnderMouse() { return {Kind::fullScreenUnderMouse, {}}; }
    static Preselect fixedSize() { return {Kind::fixedSize, {}}; }
};

} // namespace vistrel

#pragma once

#include "annotate/Vocabulary.h"

namespace vistrel {

class HUDPanel;
class OverlayView;

// The overlay's options bar: the settings of the current annotation tool, rebuilt from
// nothing for every change. Every choice is written to the preferences at once, so it is
// the default of the next annotation and of the next capture; only the text being typed
// changes with it (colour, style, font, size, theme). Main thread only.
class OptionsBar {
public:
    // Fills the bar for the view's tool and shows it, or hides it (no tool, or the AI
    // request mode, whose bar is not built here).
    static void build(OverlayView &view, HUDPanel &bar);

    // What the controls do; each takes the value the control shows.
    static void colorClicked(OverlayView &view, int index);
    static void sizeClicked(OverlayView &view, int index);
    static void styleClicked(OverlayView &view, TextStyle style);
    // `item` is the pop-up's item: 0 "自定义" (changes nothing), i + 1 the theme i.
    static void themeChanged(OverlayView &view, int item);
    static void fontChanged(OverlayView &view, int index);
    static void textSizeChanged(OverlayView &view, int index);
    static void arrowHeadChanged(OverlayView &view, int segment);
    static void fillChanged(OverlayView &view, int segment);
    static void opacityChanged(OverlayView &view, int sliderValue);
    static void sketchChanged(OverlayView &view, bool on);
    static void numberStyleChanged(OverlayView &view, int segment);
    static void numberTextChanged(OverlayView &view, bool on);
    static void shapeChanged(OverlayView &view, int segment);
};

} // namespace vistrel

#pragma once

#include "annotate/Annotation.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace vistrel {

class HUDPanel;
class OverlayView;

// Types the text of a text annotation over an overlay view. The view makes one per edited
// annotation and drops it when the text is committed.
class AnnotationTextEditor {
public:
    virtual ~AnnotationTextEditor() = default;
    // Starts typing into the annotation (already in the view's list and in its live view).
    virtual void begin(const AnnotationRef &annotation) = 0;
    // Re-fits the editor after the annotation changed or moved.
    virtual void sync() = 0;
    // Gives the keyboard back to the editor (after a click in a bar).
    virtual void refocus() = 0;
    // Ends typing: returns the text, an unfinished input-method composition included, and
    // takes the editor off the view.
    virtual QString finish() = 0;
};

// The overlay's extension points for the features that a later part of the program adds:
// the per-tool options row, the typing of annotation text and the multi-window pick. Installed once
// at start-up, main thread. Without a text editor the text tool stays disabled and number badges
// get no companion text; without an options builder the options bar stays hidden and new
// annotations use the stored settings.
struct OverlayHooks {
    std::function<std::unique_ptr<AnnotationTextEditor>(OverlayView &view)> textEditor;
    // Fills the options bar for the view's current tool (and shows it), or hides it.
    std::function<void(OverlayView &view, HUDPanel &bar)> optionsBar;
    // The multi-window pick: rebuilds its highlights and bar from the view's picked windows,
    // and finishes it (the picked windows as one image, copied). Without them a Shift-click
    // pick shows nothing and Return does nothing with it.
    std::function<void(OverlayView &view)> refreshMultiPick;
    std::function<void(OverlayView &view)> finishMultiPick;

    static OverlayHooks &shared();
};

} // namespace vistrel

/*
 * Fills two entries of the shared overlay hooks: a factory that hands its caller a new text editor
 * for a view, and OptionsBar::build.
 */
#include "overlayopts/OverlayOptions.h"

#include "overlay/OverlayHooks.h"
#include "overlayopts/AnnotationTextField.h"
#include "overlayopts/OptionsBar.h"

namespace vistrel {

void installOverlayOptions()
{
    OverlayHooks &hooks = OverlayHooks::shared();
    hooks.textEditor = [](OverlayView &view) -> std::unique_ptr<AnnotationTextEditor> {
        return std::make_unique<AnnotationFieldEditor>(view);
    };
    hooks.optionsBar = &OptionsBar::build;
}

} // namespace vistrel

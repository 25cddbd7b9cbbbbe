/*
 * Fills a plain struct with the current value of each preference a capture session needs and
 * bundles that snapshot with the shared hooks and hand-offs.
 */
#include "overlay/SessionServices.h"

namespace vistrel {

SessionPrefs SessionPrefs::read()
{
    SessionPrefs p;
    p.colorIndex = Prefs::colorIndex();
    p.sizeIndex = Prefs::sizeIndex();
    p.textStyle = textStyleOrDefault(Prefs::textStyle());
    p.textFont = Prefs::textFont();
    p.textSizeIndex = Prefs::textSizeIndex();
    p.cornerRadius = Prefs::cornerRadius();
    p.shadow = Prefs::shadow();
    p.shapeTool =
        shapeToolFromRaw(PrefStore::shared().platformInteger(QStringLiteral("shapeTool")));
    p.lastRegion = Prefs::lastRegion();
    p.presetWidth = Prefs::presetWidth();
    p.presetHeight = Prefs::presetHeight();
    return p;
}

SessionServices SessionServices::installed()
{
    // The order follows the member declarations; largestFinalPixels is left out and keeps its
    // default.
    return {OverlayHooks::shared(), HandOffs::shared(), SessionPrefs::read()};
}

} // namespace vistrel

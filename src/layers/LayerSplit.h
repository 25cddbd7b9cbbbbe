#pragma once

namespace vistrel {

// Makes the AI layer split reachable: fills the "splitLayers" hand-off, which opens the
// split of an image with the current AI settings and the program's shared segmenter and
// text recognizer. Called once at start-up.
void installLayerSplit();

} // namespace vistrel

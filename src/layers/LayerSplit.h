#pragma once

class QImage;

namespace vistrel {

// The AI layer split of an image with the current AI settings and the program's shared
// segmenter and text recognizer (asks for the mode first). Main thread.
void openLayerSplit(const QImage &image);

// Makes the AI layer split reachable for the features below it: fills the "splitLayers"
// hand-off with openLayerSplit. Called once at start-up.
void installLayerSplit();

} // namespace vistrel

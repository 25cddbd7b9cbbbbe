#pragma once

#include <memory>

namespace vistrel {

class ForegroundSegmenter;
class TextRecognizer;

// The platform services a layer split works with, handed in by whoever starts the split.
struct LayerServices {
    // Finds the movable foreground; both ways of splitting need it.
    std::shared_ptr<ForegroundSegmenter> segmenter;
    // Finds text lines for the design-element split to snap its text boxes to; without one
    // the boxes stay as the AI service placed them.
    std::shared_ptr<TextRecognizer> recognizer;

    // The program's shared instances as they are installed now.
    static LayerServices installed();
};

} // namespace vistrel

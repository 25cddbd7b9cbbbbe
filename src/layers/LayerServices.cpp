/*
 * Bundles the platform's shared segmenter and text recognizer for a layer split.
 */
#include "layers/LayerServices.h"

#include "platform/ForegroundSegmenter.h"
#include "platform/TextRecognizer.h"

namespace vistrel {

LayerServices LayerServices::installed()
{
    return {ForegroundSegmenter::shared(), TextRecognizer::shared()};
}

} // namespace vistrel

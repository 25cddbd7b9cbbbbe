#pragma once

#include "platform/ForegroundSegmenter.h"

namespace vistrel {

// Foreground segmentation by classical image processing: the background is modelled from
// the image's border as a colour plane (a flat colour or a linear gradient), every pixel
// that differs clearly from it is foreground, morphology joins and cleans the result, holes
// are filled, and each connected part above a minimum size is one instance. Works well on
// screenshots, slides, posters and product shots on plain or gently graded backgrounds;
// photos whose background is busy or textured give no useful instances.
class OpenCvForegroundSegmenter : public ForegroundSegmenter {
public:
    struct Options {
        // Refines each instance with grabCut (colour models of object and surroundings);
        // slower, and helps where the object's colour is close to the background's.
        bool refine = false;
        // Standard deviation in pixels of the masks' soft edge.
        double feather = 1.0;
    };

    OpenCvForegroundSegmenter() = default;
    explicit OpenCvForegroundSegmenter(Options options) : options_(options) {}

    ForegroundInstances segment(const QImage &image) const override;

private:
    Options options_;
};

} // namespace vistrel

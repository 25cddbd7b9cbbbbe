#pragma once

#include "platform/ForegroundSegmenter.h"

namespace vistrel {

// Foreground segmentation by classical image processing: the background is modelled from
// the image's border as a colour plane (a flat colour or a linear gradient), every pixel
// that differs clearly from it is foreground, morphology joins and cleans the result, holes
// are filled, and each connected part above a minimum size is one instance. When the plane
// explains too little of the border (a photo of a scene), grabCut separates the object in
// the middle from the border region instead. Works well on screenshots, slides, posters and
// product shots on plain or gently graded backgrounds; in photos of busy scenes it finds at
// most the central object, with rough edges, and nothing when the subject fills the frame.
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

#pragma once

#include "longshot/StepMachine.h"
#include "longshot/Stitcher.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace vistrel::longshot {

// One grab of a scrolling capture, as the step hands it to the work pool.
struct StitchInput {
    QImage grab;             // as taken off the screen
    bool horizontal = false; // transposed before it is stitched
    std::optional<Stitcher::Expected> expected;
    int maxHeight = 0; // the stitched image grows no taller (0: no limit)
    // Tell how a frame that found no place differs from the frame it was compared with.
    bool describeChange = false;
    // The preview's size in pixels; empty: no preview is made.
    QSize previewBox;
};

// What the pool made of a grab: the verdict and what the step reads of the stitcher
// afterwards, read while the pool still held it.
struct StitchOutput {
    QImage stitched; // the grab as stitched (transposed for a horizontal capture)
    Stitcher::Result result;
    Stitcher::Placement placement;
    QString debug;
    int totalHeight = 0;
    int bodyRows = 0;
    bool hasFirst = false;
    // For a frame that found no place, when asked: how it differs from the frame it was
    // compared with.
    std::optional<FrameChange> change;
    // A frame that found no place while nothing is joined yet: a new start may begin with it.
    std::optional<StitchFrame> unplaced;
    // What the preview shows now (after a first frame or appended rows), or would show
    // after a new start with `unplaced`; null otherwise.
    QImage preview;
};

// Stitches one grab: the analysis (the opaque copy and the fingerprints), the match and the
// append, and a fitted preview. Any thread; nothing else may use the stitcher meanwhile.
StitchOutput stitchGrab(Stitcher &stitcher, StitchInput input);

// Called on the stitching thread as each grab's stitching begins (tests hold it there). Set
// it while no capture runs; an empty function removes it.
void setStitchingHook(std::function<void()> hook);

// The end of a capture as the work pool makes it: the whole stitched image and, for the
// result window, the same at the size the window shows it (null when that is its own size).
struct FinishedImage {
    QImage image;
    QImage shown;
};

// Takes the whole stitched image out of the stitcher (transposed back for a horizontal
// capture; null when nothing is stitched or memory runs out) and, when `shownSize` is given,
// scales it to the size that gives for the image's own. Any thread; nothing else may use the
// stitcher meanwhile, and it is empty afterwards.
FinishedImage finishImage(Stitcher &stitcher, bool horizontal,
                          const std::function<QSize(QSize)> &shownSize = {});

// Called on the assembling thread as the end's image is put together (tests hold it there).
// Set it while no capture runs; an empty function removes it.
void setAssemblingHook(std::function<void()> hook);

// The end of what is stitched as the preview shows it: at most 1.4 widths of rows, turned
// back for a horizontal capture, scaled down to fit `box` (never enlarged). Null when
// nothing is stitched.
QImage previewImage(const Stitcher &stitcher, bool horizontal, QSize box);

} // namespace vistrel::longshot

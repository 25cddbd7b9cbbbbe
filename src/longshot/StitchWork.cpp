/*
 * Runs the stitcher's work for one grab and for the end of a capture, and makes the previews. A
 * horizontal capture is transposed on the way in, so the stitcher only has to join rows, and its
 * images are transposed back on the way out. stitchGrab analyses the grab, adds it to the stitcher
 * and then copies the stitcher's state into the output, so the caller need not touch the stitcher
 * for it. finishImage comes last, because it empties the stitcher.
 */
#include "longshot/StitchWork.h"

#include "gfx/Downscale.h"

#include <utility>

namespace vistrel::longshot {

namespace {

QImage fitted(QImage tail, const QColorSpace &colorSpace, bool horizontal, QSize box)
{
    if (tail.isNull() || box.isEmpty())
        return {};
    // Turning comes before scaling because the box is given in the orientation the user sees. If
    // there is no memory for the turned image, the tail is shown as it is.
    if (horizontal) {
        const QImage back = Stitcher::transpose(tail, colorSpace);
        if (!back.isNull())
            tail = back;
    }
    // A tail of 1000 x 1400 in a box of 200 x 200 becomes 142 x 200; one that already fits is left
    // alone.
    if (tail.width() > box.width() || tail.height() > box.height())
        tail = gfx::scaledDown(tail, tail.size().scaled(box, Qt::KeepAspectRatio));
    return tail;
}

std::function<void()> &stitchingHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &assemblingHook()
{
    static std::function<void()> hook;
    return hook;
}

// The result is truncated: a width of 101 gives 141 rows. For a horizontal capture both numbers
// are in the transposed orientation.
int previewRows(int width)
{
    return int(width * 1.4);
}

} // namespace

void setStitchingHook(std::function<void()> hook)
{
    stitchingHook() = std::move(hook);
}

void setAssemblingHook(std::function<void()> hook)
{
    assemblingHook() = std::move(hook);
}

FinishedImage finishImage(Stitcher &stitcher, bool horizontal,
                          const std::function<QSize(QSize)> &shownSize)
{
    if (const std::function<void()> &hook = assemblingHook())
        hook();
    FinishedImage out;
    out.image = stitcher.takeImage(horizontal);
    if (out.image.isNull() || !shownSize)
        return out;
    // The size asked about is that of the image already turned back. An empty answer or the same
    // size leaves `shown` null.
    if (const QSize size = shownSize(out.image.size()); !size.isEmpty() && size != out.image.size())
        out.shown = gfx::scaledDown(out.image, size);
    return out;
}

QImage previewImage(const Stitcher &stitcher, bool horizontal, QSize box)
{
    const Stitcher::Frame *first = stitcher.first();
    const int maxRows = first ? previewRows(first->width) : 0;
    if (maxRows < 1 || box.isEmpty())
        return {};
    return fitted(stitcher.tailImage(maxRows), stitcher.colorSpace(), horizontal, box);
}

StitchOutput stitchGrab(Stitcher &stitcher, StitchInput input)
{
    if (const std::function<void()> &hook = stitchingHook())
        hook();
    StitchOutput out;
    out.stitched = input.grab;
    if (input.horizontal) {
        const QImage turned = Stitcher::transpose(input.grab, stitcher.colorSpace());
        if (!turned.isNull())
            out.stitched = turned;
    }
    // The limit must be set before addFrame, which cuts the appended rows to it.
    stitcher.setMaxHeight(input.maxHeight);
    std::optional<StitchFrame> frame = stitcher.makeFrame(out.stitched);
    using Kind = Stitcher::Result::Kind;
    // Read before addFrame, which may append the first body rows.
    const bool joined = stitcher.bodyRows() != 0;
    if (frame) {
        // (The opaque copy is shared, not copied, by the frame and the comparison below.)
        const QImage opaque = frame->pixels;
        // addFrame consumes the frame, so a copy is kept while a new start is still possible, that
        // is, with a first frame but nothing joined to it.
        std::optional<StitchFrame> spare;
        if (!joined && stitcher.hasFirst())
            spare = *frame;
        out.result = stitcher.addFrame(std::move(*frame), input.expected);
        if (out.result.kind == Kind::NoMatch) {
            // A frame without a match does not replace the stitcher's last one, so last() is still
            // the frame it was compared with.
            if (input.describeChange && stitcher.last())
                out.change = frameChange(stitcher.last()->pixels, opaque);
            if (spare) {
                const int rows = previewRows(spare->width);
                const QImage &pixels = spare->pixels;
                out.preview = fitted(pixels.height() > rows ? pixels.copy(0, pixels.height() - rows,
                                                                          pixels.width(), rows)
                                                            : pixels,
                                     stitcher.colorSpace(), input.horizontal, input.previewBox);
                // Moved only after the preview is made, since `pixels` refers into it.
                out.unplaced = std::move(spare);
            }
        }
    } else {
        out.result = Stitcher::Result::noMatch();
    }
    out.placement = stitcher.lastPlacement();
    out.debug = stitcher.lastDebug();
    out.totalHeight = stitcher.totalHeight();
    out.bodyRows = stitcher.bodyRows();
    out.hasFirst = stitcher.hasFirst();
    if (out.result.kind == Kind::Appended || out.result.kind == Kind::First)
        out.preview = previewImage(stitcher, input.horizontal, input.previewBox);
    return out;
}

} // namespace vistrel::longshot

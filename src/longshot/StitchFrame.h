#pragma once

#include <QColorSpace>
#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace vistrel {

// One capture as the stitcher sees it: its pixels plus fingerprints computed once, when
// the frame arrives. The exact matcher compares the row hashes; the tolerant matcher
// compares the colour and edge hashes of the K segments of every row.
struct StitchFrame {
    // Segments per row.
    static constexpr int K = 16;

    int width = 0;
    int height = 0;
    // The capture, opaque, in QImage::Format_RGB32 (0xffRRGGBB words, rows top down) and
    // in the stitcher's colour space.
    QImage pixels;
    // Per row: FNV-1a over the upper six bits of R, G and B of every pixel.
    std::vector<quint64> hashes;
    // Per row: some pixel differs from the row's first pixel by more than 12 in a channel.
    std::vector<quint8> informative;
    // Per row and segment, at index y * K + j: the hash of the colours, the hash of the
    // positions of sharp luma steps, and whether the segment has enough contrast.
    std::vector<quint64> segColor;
    std::vector<quint64> segEdge;
    std::vector<quint8> segInfo;

    const quint32 *row(int y) const
    {
        return reinterpret_cast<const quint32 *>(pixels.constScanLine(y));
    }
};

namespace stitch {

constexpr quint64 FnvBasis = 14695981039346656037ull;
constexpr quint64 FnvPrime = 1099511628211ull;

constexpr quint64 fold(quint64 hash, quint64 value)
{
    return (hash ^ value) * FnvPrime;
}

// The image as opaque Format_RGB32 pixels in the given colour space. Screen grabs arrive
// as 32-bit images whose fourth byte may be anything (X11 leaves it 0), so that byte is
// never read as alpha: the colour bytes are kept and the pixel made opaque. Other formats
// are converted once. A null result means the image is empty or memory ran out.
QImage opaqueRgb32(const QImage &image, const QColorSpace &colorSpace);

// Fills segColor, segEdge and segInfo from width, height and pixels.
void computeSegments(StitchFrame &frame);

// The whole analysis of one capture; absent when the image has no pixels.
std::optional<StitchFrame> makeFrame(const QImage &image, const QColorSpace &colorSpace);

// Columns start to end (exclusive) of a frame as a frame of their own, analysed for the exact
// search only: pixels, row hashes (equal where the upper six bits of every channel are; not
// comparable with those of makeFrame) and informative flags. The segments are left empty for
// computeSegments, when the tolerant search is wanted too.
StitchFrame columnsOf(const StitchFrame &frame, int start, int end);

// The start and end (exclusive) column of segment j of a row of the given width.
struct SegmentSpan {
    int start = 0;
    int end = 0;
};
SegmentSpan segmentSpan(int width, int j);

} // namespace stitch
} // namespace vistrel

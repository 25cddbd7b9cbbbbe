#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

#include <cstdlib>

// The image preparation of TesseractRecognizer: what the engine is given to read.
namespace vistrel::tess {

// A pixel this far from the background grey is ink.
constexpr int kInk = 48;

inline bool isInk(const QImage &grey, int x, int y, int background)
{
    return std::abs(int(grey.constScanLine(y)[x]) - background) > kInk;
}
// Larger images are scaled down to this many pixels before recognition (the engine slows
// down with the area and fails on sides of 32767 and more).
constexpr qint64 kMaxPixels = 40'000'000;
// The longest side the engine is given.
constexpr int kMaxSide = 16'000;

// An image ready for the engine: the grey image with frame lines along its edges painted
// over, and a margin of background on the sides where ink touches the edge.
struct Prepared {
    QImage grey;
    int background = 255;
    // Where the original image's top left corner lies in `grey`.
    QPoint origin;
    // The engine's pixels per pixel of the original (below 1 for a huge image).
    double scale = 1;
};

Prepared prepare(const QImage &source);

// Whether the grey image is small enough to be its own sample: then every group reads it whole.
bool ownSample(const QImage &grey);

// The lines that choose the script, of the lines the page layout found in the whole image
// (`blocks[i]` is the block of `lines[i]`): those of blocks of several lines (not a title
// bar, a button or a lone label beside the text, where there is such a block), about as tall
// as most of them (not frames, rules or pictures), a few spread evenly over the text from its
// first line to its last, so that the same text gives the same lines whatever margin,
// frames or other views the selection holds.
QList<QRect> sampleLines(const QList<QRect> &lines, const QList<int> &blocks);

// Those lines cut out of the grey image and set one under the other on its background: a
// sample of the text and of nothing else.
QImage linesSample(const QImage &grey, int background, const QList<QRect> &lines);

// Where each of those lines lies in the sample (linesSample), line by line.
QList<QRect> linesSamplePlaces(const QImage &grey, const QList<QRect> &lines);

// When the page layout finds no line: up to a few neighbouring lines of text with the most
// ink, cut in the blank rows around them; the whole image when it is its own sample.
QRect sampleBand(const QImage &grey, int background);

// Where a column of text (its lines as the page layout found them, in the grey image's
// pixels) may be cut into `bands` bands of about as many lines each, to be read side by side:
// rows of no ink in the gaps between lines, as near each gap's middle as can be. Fewer cuts
// where a band would get fewer than `leastLines` lines or no clean row is found; the cuts
// come top to bottom.
QList<int> bandCuts(const QImage &grey, int background, const QList<QRect> &lines, int bands,
                    int leastLines);

// The grey image at twice its size, for text too small to read well.
QImage doubled(const QImage &grey);

} // namespace vistrel::tess

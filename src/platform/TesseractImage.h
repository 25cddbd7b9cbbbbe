#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

// The image preparation of TesseractRecognizer: what the engine is given to read.
namespace vistrel::tess {

// A pixel this far from the background grey is ink.
constexpr int kInk = 48;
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

// The sample that decides the script: up to a few neighbouring lines of text with the most ink,
// cut in the blank rows around them; the whole image when it is small enough.
QRect sampleBand(const QImage &grey, int background);

// The grey image at twice its size, for text too small to read well.
QImage doubled(const QImage &grey);

} // namespace vistrel::tess

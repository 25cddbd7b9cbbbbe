#pragma once

#include "annotate/Annotation.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace vistrel {

// The largest opened image's selection in pixels (as large as the largest image the program
// opens): a selection far beyond an opened image drawn at the image's scale would need more,
// and is then made smaller as a whole.
constexpr qint64 kLargestFinalPixels = 60000LL * 8192;
// No bitmap reaches 2 GB (the shadow's margin included): Qt's painting counts bytes in int.
constexpr qint64 kLargestBitmapPixels = (qint64(1) << 29) - 1;

// An image opened for annotation and where the overlay shows it (overlay points, origin
// bottom left). Its finished images are made at the image's own pixels, not at the
// screen's: the view only shows it fitted to the screen.
struct PlacedImage {
    QImage image;
    QRectF rect;
};

// What the finished image is made of: the selected part of one display's screenshot with
// every annotation, optionally with rounded corners and a drop shadow.
struct FinalRenderInput {
    QImage screenshot;               // the whole display, in pixels
    qreal scale = 1;                 // pixels per point
    QSizeF bounds;                   // the display in points
    std::optional<QRectF> selection; // overlay points, origin bottom left
    QList<AnnotationRef> annotations;
    const QImage *mosaic = nullptr; // the pixellated screenshot for mosaic strokes
    bool effects = false;           // corners and shadow as set below
    qreal corner = 0;               // points
    bool shadowOn = false;
    qreal shadowSize = 18; // blur, in device pixels
    QColor shadowColor = Qt::black;
    // With an opened image, the result is made on the image's pixel grid: the annotations
    // mapped onto it, the image's own pixels inside it and the canvas colour around it.
    // Corner radii follow the grid as the view shows them; the shadow keeps the size it has
    // in the screen's pixels.
    std::optional<PlacedImage> opened;
    QColor canvas = Qt::black; // around the opened image
    // The most pixels an opened image's selection is made of (the shadow's margin aside).
    qint64 largestPixels = kLargestFinalPixels;
    // From this many pixels of the result on, the shadow is laid from a coarser mask, in
    // place, instead of the finer one drawn on a second bitmap (which needs several times
    // the result's memory).
    qint64 leanShadowFrom = 40'000'000;
};

// The numbers of a finished image, before anything is drawn.
struct FinalGeometry {
    qreal radius = 0; // corner radius in points
    bool shadow = false;
    qreal margin = 0; // transparent margin for the shadow, points on every side
    QSize pixels;     // the bitmap
    // Pixels per point of the result: the screen's scale, or for an opened image the larger
    // of its grid's two.
    qreal scale = 1;
    // For an opened image: pixels per point across and up its grid (the image's own pixels,
    // unless the result had to be made smaller), the selection on that grid (it may reach
    // beyond the image) and the margin in pixels.
    QSizeF gridScale;
    QRect grid;
    int marginPixels = 0;
    // The result is smaller than the image's own pixels: a selection that reaches far
    // beyond the image would have needed more than largestPixels.
    bool reduced = false;
};

// Nothing when there is no selection, it is under 1 point either way, or the bitmap size
// is not a usable integer.
std::optional<FinalGeometry> finalGeometry(const FinalRenderInput &in);

// The final image in three steps, so that the costly ones can run off the main thread.
struct FinalCanvas {
    FinalGeometry geometry;
    QImage image;          // the result so far
    QImage mosaic;         // an opened image's pixellated copy for mosaic strokes
    bool complete = false; // a plain crop: nothing more is drawn on it
};
// The bitmap with the screenshot (or the opened image on its canvas) in the selection. Any
// thread. Nothing when finalGeometry() gives nothing or memory runs out.
std::optional<FinalCanvas> renderFinalBase(const FinalRenderInput &in);
// Draws the annotations onto it. On the main thread: the text renderer's caches live there.
void drawFinalAnnotations(FinalCanvas &canvas, const FinalRenderInput &in);
// Rounds the corners and lays the shadow: the finished image. Any thread.
std::optional<QImage> finishFinalImage(FinalCanvas canvas, const FinalRenderInput &in);

// The finished image in device pixels (premultiplied ARGB, the screenshot's colour space;
// a plain crop without annotations or effects keeps the opaque RGB32 of the capture).
// Corners outside the rounded rectangle are transparent and antialiased; the shadow lies
// in the margin only. Nothing when finalGeometry() gives nothing or memory runs out. The
// three steps above, one after the other.
std::optional<QImage> renderFinal(const FinalRenderInput &in);

} // namespace vistrel

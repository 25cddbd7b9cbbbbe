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
};

// The numbers of a finished image, before anything is drawn.
struct FinalGeometry {
    qreal radius = 0; // corner radius in points
    bool shadow = false;
    qreal margin = 0; // transparent margin for the shadow, points on every side
    QSize pixels;     // the bitmap
};

// Nothing when there is no selection, it is under 1 point either way, or the bitmap size
// is not a usable integer.
std::optional<FinalGeometry> finalGeometry(const FinalRenderInput &in);

// The finished image in device pixels (premultiplied ARGB, the screenshot's colour space;
// a plain crop without annotations or effects keeps the opaque RGB32 of the capture).
// Corners outside the rounded rectangle are transparent and antialiased; the shadow lies
// in the margin only. Nothing when finalGeometry() gives nothing or memory runs out.
std::optional<QImage> renderFinal(const FinalRenderInput &in);

} // namespace vistrel

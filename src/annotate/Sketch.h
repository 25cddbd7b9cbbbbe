#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace vistrel {

namespace gfx {
class Context;
}
class Annotation;

// The hand-drawn look. All randomness comes from a SplitMix64 generator seeded with the
// annotation's seed; every draw starts afresh from that seed and takes its numbers in a
// fixed order, so the wobble is the same in every frame and in the saved image.
class Sketch {
public:
    explicit Sketch(quint64 seed) : state(seed) {}

    quint64 state;

    // One generator step: the next 64-bit output, and the uniform number in [0, 1) made
    // of its top 53 bits.
    quint64 nextBits();
    double next();
    // (2u − 1) × a with the next u.
    double jitter(double a);

    // Draws a sketchable annotation (the caller has set colours, round joins and caps, and
    // the opacity layer). Other tools draw nothing.
    void draw(const Annotation &a, gfx::Context &ctx);
    // One wobbly line (nothing, and no numbers taken, for a line of 0.5 or shorter).
    void line(QPointF a, QPointF b, gfx::Context &ctx);
    QPainterPath linePath(QPointF a, QPointF b);
    // A closed path through jittered corners with bowed sides and rounded corners.
    QPainterPath roundedPoly(const QList<QPointF> &points, qreal radius);
    // A wobbly ellipse that runs a little past its start.
    void ellipse(const QRectF &rect, gfx::Context &ctx);
    QPainterPath ellipsePath(const QRectF &rect);
    // A brush stroke whose width follows the drawing speed (no randomness).
    static void pen(const QList<QPointF> &points, qreal width, gfx::Context &ctx);
    // The brush stroke's outline and its two round ends (centre and radius), filled together.
    struct PenShape {
        QPainterPath outline; // empty for a dot
        QPointF firstEnd;
        qreal firstRadius = 0;
        QPointF lastEnd;
        qreal lastRadius = 0;
    };
    static PenShape penShape(const QList<QPointF> &points, qreal width);

    // Number of segments of a hand-drawn ellipse: (w + h) / 24 within 12…24.
    static int ellipseSegments(const QRectF &rect);
    static QPainterPath catmull(const QList<QPointF> &points, bool closed);
    static void appendCatmull(QPainterPath &path, const QList<QPointF> &points);
    static qreal cornerRadius(const QRectF &rect);
};

} // namespace vistrel

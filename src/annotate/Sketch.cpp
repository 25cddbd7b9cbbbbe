/*
 * Turns an annotation into hand-drawn looking geometry and paints it through the context. draw()
 * picks a shape by tool; the path builders bend and shift it with random numbers, and the pen
 * stroke gets its varying width from point spacing instead. The generator state is shared by the
 * random shapes and moves on with each number taken, so the same picture comes back only from a
 * Sketch newly built with the same seed. Adding, dropping or reordering a next() call changes the
 * wobble of what follows it.
 */
#include "annotate/Sketch.h"

#include "annotate/Annotation.h"
#include "gfx/Context.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vistrel {

namespace {

qreal length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

} // namespace

// The state only steps by a constant and the mixing below is not fed back, so after n calls it is
// the seed plus n times that constant. Unsigned wrap-around is part of the arithmetic.
quint64 Sketch::nextBits()
{
    state += 0x9E3779B97F4A7C15ULL;
    quint64 z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double Sketch::next()
{
    return double(nextBits() >> 11) * 0x1.0p-53;
}

double Sketch::jitter(double a)
{
    return (2 * next() - 1) * a;
}

qreal Sketch::cornerRadius(const QRectF &rect)
{
    // A 100 by 50 rectangle gets 50 * 0.22 = 11; the cap of 32 takes over once the shorter side
    // passes about 145.
    return std::min(std::min(rect.width(), rect.height()) * 0.22, 32.0);
}

void Sketch::draw(const Annotation &a, gfx::Context &ctx)
{
    ctx.setLineWidth(a.width);
    const QRectF b = a.bounds();
    switch (a.tool) {
    case Tool::rect: {
        const QList<QPointF> corners{{b.left(), b.bottom()},
                                     {b.right(), b.bottom()},
                                     {b.right(), b.top()},
                                     {b.left(), b.top()}};
        ctx.strokePath(roundedPoly(corners, cornerRadius(b)));
        break;
    }
    case Tool::diamond: {
        // QRectF's top is the smaller y: in y-up space that is the bottom edge.
        const QPointF c = b.center();
        const QList<QPointF> corners{
            {c.x(), b.bottom()}, {b.right(), c.y()}, {c.x(), b.top()}, {b.left(), c.y()}};
        ctx.strokePath(roundedPoly(corners, std::min(b.width(), b.height()) * 0.08));
        break;
    }
    case Tool::ellipse:
        ellipse(b, ctx);
        break;
    case Tool::line:
        line(a.start(), a.end(), ctx);
        break;
    case Tool::arrow:
        // Each segment requested through this callback takes its numbers from this same generator,
        // so the order of the requests shapes the wobble.
        ArrowHeads::draw(a, ctx, [&](QPointF from, QPointF to) { line(from, to, ctx); });
        break;
    case Tool::pen:
        pen(a.points, a.width, ctx);
        break;
    default:
        break;
    }
}

QPainterPath Sketch::linePath(QPointF a, QPointF b)
{
    const qreal l = length(b - a);
    if (l <= 0.5)
        return {};
    // The numbers go into named locals because C++ leaves the evaluation order of function
    // arguments open, and the order decides which number bends what.
    const double bow = next();
    const double sx = next();
    const double sy = next();
    const double ex = next();
    const double ey = next();
    // At length 100 each end moves by up to 0.8 per axis and the bow offset reaches 1.2; the caps
    // hold back long lines. Weighting the second control point by 0.7 makes the bend lopsided.
    const qreal t = std::min(0.008 * l, 1.5);
    const QPointF s(a.x() + (2 * sx - 1) * t, a.y() + (2 * sy - 1) * t);
    const QPointF e(b.x() + (2 * ex - 1) * t, b.y() + (2 * ey - 1) * t);
    const qreal d = (2 * bow - 1) * std::min(0.012 * l, 4.0);
    const QPointF n = QPointF(-(b.y() - a.y()), b.x() - a.x()) / l;
    QPainterPath path(s);
    path.cubicTo(s + (e - s) / 3 + n * d, s + 2 * (e - s) / 3 + 0.7 * n * d, e);
    return path;
}

void Sketch::line(QPointF a, QPointF b, gfx::Context &ctx)
{
    const QPainterPath path = linePath(a, b);
    if (!path.isEmpty())
        ctx.strokePath(path);
}

QPainterPath Sketch::roundedPoly(const QList<QPointF> &points, qreal radius)
{
    QPainterPath path;
    const qsizetype n = points.size();
    if (n == 0) {
        path.closeSubpath();
        return path;
    }
    QList<QPointF> q = points;
    // All corners move before any side is drawn, so the two sides meeting at a corner agree on
    // where it is.
    for (QPointF &corner : q) {
        const double dx = jitter(1.2);
        const double dy = jitter(1.2);
        corner += QPointF(dx, dy);
    }
    for (qsizetype k = 0; k < n; ++k) {
        const QPointF a = q[k];
        const QPointF b = q[(k + 1) % n];
        const QPointF c = q[(k + 2) % n];
        const qreal l = length(b - a);
        // Half the side at most, so the roundings at its two ends can meet but not overlap.
        const qreal r = std::min(l * 0.5, radius);
        const QPointF s = a + (b - a) * r / std::max(l, 0.001);
        const QPointF e = b + (a - b) * r / std::max(l, 0.001);
        if (k == 0)
            path.moveTo(s);
        const qreal bow = (2 * next() - 1) * std::min(0.01 * l, 3.0);
        const QPointF normal = QPointF(-(b.y() - a.y()), b.x() - a.x()) / std::max(l, 0.001);
        path.cubicTo(s + (e - s) / 3 + normal * bow, s + 2 * (e - s) / 3 + normal * bow, e);
        const qreal m = length(c - b);
        const qreal r2 = std::min(m * 0.5, radius);
        // The corner itself is the control point, and the curve ends exactly where the next pass
        // computes its start, so the sides join without a gap. After the last side this is the
        // path's first point.
        path.quadTo(b, b + (c - b) * r2 / std::max(m, 0.001));
    }
    path.closeSubpath();
    return path;
}

int Sketch::ellipseSegments(const QRectF &rect)
{
    const double segments = std::trunc((rect.width() + rect.height()) / 24);
    // Tested before the cast, since converting NaN to int is undefined. A finite 200 by 160 box
    // gives 360 / 24 = 15.
    if (!std::isfinite(segments))
        return 24;
    return int(std::clamp(segments, 12.0, 24.0));
}

QPainterPath Sketch::ellipsePath(const QRectF &rect)
{
    if (rect.width() <= 1 || rect.height() <= 1)
        return {};
    const int n = ellipseSegments(rect);
    const double start = 2 * std::numbers::pi * next();
    // A full turn plus 0.08 to 0.18 radians, so the end overlaps the start. Each point's own 0.4 %
    // radius change keeps the two passes from coinciding exactly.
    const double sweep = 2 * std::numbers::pi + 0.08 + 0.1 * next();
    QList<QPointF> points;
    points.reserve(n + 1);
    const QPointF c = rect.center();
    for (int i = 0; i <= n; ++i) {
        const double f = 1 + (2 * next() - 1) * 0.004;
        const double theta = start + sweep * i / n;
        points.append(c + f * QPointF(rect.width() / 2 * std::cos(theta),
                                      rect.height() / 2 * std::sin(theta)));
    }
    QPainterPath path(points.first());
    appendCatmull(path, points);
    return path;
}

void Sketch::ellipse(const QRectF &rect, gfx::Context &ctx)
{
    const QPainterPath path = ellipsePath(rect);
    if (!path.isEmpty())
        ctx.strokePath(path);
}

Sketch::PenShape Sketch::penShape(const QList<QPointF> &points, qreal width)
{
    QList<QPointF> p;
    // Near-duplicate points go first, because directions and speeds taken from tiny steps would be
    // mostly noise.
    for (const QPointF &point : points)
        if (p.isEmpty() || length(point - p.last()) >= 1.5)
            p.append(point);
    const qsizetype count = p.size();
    if (count >= 3) {
        QList<QPointF> smooth(count);
        smooth[0] = (3 * p[0] + p[1]) / 4;
        // Weights 1-2-1 over the old points, written to a separate list so smoothed values do not
        // feed into later ones. Clamping the index makes the last point a 1-3 mix, mirroring the
        // first.
        for (qsizetype i = 0; i + 1 < count; ++i)
            smooth[i + 1] = (p[i] + 2 * p[i + 1] + p[std::min(i + 2, count - 1)]) / 4;
        p = smooth;
    }
    const qreal w = 1.6 * width;
    PenShape shape;
    if (count < 2) {
        const QPointF at = points.isEmpty() ? QPointF() : points.first();
        shape.firstEnd = shape.lastEnd = at;
        shape.firstRadius = shape.lastRadius = w / 2;
        return shape;
    }
    QList<qreal> half(count);
    qreal c = 1.15 * w;
    half[0] = c / 2;
    for (qsizetype i = 1; i < count; ++i) {
        const qreal d = length(p[i] - p[i - 1]);
        // Spacing stands in for speed: the target width falls from 1.15 w to 0.7 w at steps of 30
        // or more, and each point moves a quarter of the way there. With width 5, w is 8 and c
        // starts at 9.2; a step of 30 gives 6.9 + 1.4 = 8.3.
        c = 0.75 * c + 0.25 * (1.15 - 0.45 * std::min(d / 30, 1.0)) * w;
        half[i] = c / 2;
    }
    QList<QPointF> left(count);
    QList<QPointF> right(count);
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF t = p[std::min(i + 1, count - 1)] - p[std::max<qsizetype>(i - 1, 0)];
        const QPointF n = QPointF(-t.y(), t.x()) / std::max(length(t), 0.001);
        left[i] = p[i] + n * half[i];
        right[i] = p[i] - n * half[i];
    }
    QPainterPath outline(left.first());
    appendCatmull(outline, left);
    outline.lineTo(right.last());
    // The right side is walked backwards so that the outline is one loop: up the left, across the
    // end, back down the right.
    QList<QPointF> back(right.rbegin(), right.rend());
    appendCatmull(outline, back);
    outline.closeSubpath();
    shape.outline = outline;
    shape.firstEnd = p.first();
    shape.firstRadius = half.first();
    shape.lastEnd = p.last();
    shape.lastRadius = half.last();
    return shape;
}

void Sketch::pen(const QList<QPointF> &points, qreal width, gfx::Context &ctx)
{
    const PenShape shape = penShape(points, width);
    if (!shape.outline.isEmpty())
        ctx.fillPath(shape.outline);
    auto dot = [&](QPointF centre, qreal r) {
        ctx.fillEllipse(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r));
    };
    dot(shape.firstEnd, shape.firstRadius);
    if (!shape.outline.isEmpty())
        dot(shape.lastEnd, shape.lastRadius);
}

// The path must already stand at the first point, as only the curves are added. Repeating the end
// points supplies the missing neighbours: for x = 0, 6, 12 the first curve has controls at 1 and
// 4. Neighbouring curves share a tangent where they meet.
void Sketch::appendCatmull(QPainterPath &path, const QList<QPointF> &points)
{
    const qsizetype n = points.size();
    if (n < 2)
        return;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF p0 = points[std::max<qsizetype>(i - 1, 0)];
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p3 = points[std::min(i + 2, n - 1)];
        path.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
    }
}

QPainterPath Sketch::catmull(const QList<QPointF> &points, bool closed)
{
    if (points.size() < 2)
        return {};
    QPainterPath path(points.first());
    appendCatmull(path, points);
    // Closing adds a straight line back to the first point; the curve does not bend around the
    // join.
    if (closed)
        path.closeSubpath();
    return path;
}

} // namespace vistrel

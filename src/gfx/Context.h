#pragma once

#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vistrel::gfx {

enum class FillRule { NonZero, EvenOdd };

// A drop shadow as the annotations give it: offset and blur in device pixels, unaffected by the
// current transform; the offset's y grows upwards (negative = below the shape).
struct Shadow {
    QPointF offset;
    qreal blur = 0;
    QColor color = QColor(0, 0, 0, 85);
};

// A drawing context that keeps our drawing conventions on top of QPainter:
// - user space starts in points with the origin at the bottom left and y up; device pixels
//   are points × scale;
// - strokes default to butt caps, miter joins with limit 10 and width 1; fills use the
//   non-zero rule unless asked otherwise; antialiasing is on;
// - images and glyph outlines come out upright; arcs turn as in Core Graphics (Geometry.h);
// - a shadow, once set, falls behind every following drawing operation, in device pixels;
// - transparency layers collect drawing and composite it once, with the alpha and shadow
//   that were current when the layer began (an annotation at half opacity that overlaps
//   itself stays uniform).
// save()/restore() cover the transform, the clip and every setting below. Layers nest and
// must be ended at the save depth where they began.
//
// Whole-pixel copies of images (drawDeviceImage(), and drawImage() where it copies) into an
// image device that need nothing but plain source-over compositing (no clip, alpha, shadow
// or other blend mode) are collected and composited together, in order, in bands of rows
// shared out over the thread pool: a redraw of many cached bitmaps is bound by memory
// latency, which several threads hide. They reach the device's pixels when the context
// next draws through its painter, hands the painter out, is flushed or ends; read the
// pixels only after one of these.
class Context {
public:
    // Over an image: one point is `scale` image pixels.
    explicit Context(QImage &image, qreal scale = 1.0);
    // Over a widget: user space is the widget's own points, at its device pixel ratio.
    explicit Context(QWidget *widget);
    // Over a painter that is already active: user space is the painter's current coordinates
    // flipped about `height`. The painter's state is restored when the context ends.
    Context(QPainter &painter, qreal height);
    // Over an image with an explicit user-to-pixel transform (for drawing offscreen exactly
    // as another context would, e.g. ctm() shifted to a bitmap's origin).
    Context(QImage &image, const QTransform &userToPixels);
    ~Context();

    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    // The painter that the next operation draws with (a layer's, inside a layer). Its world
    // transform is the y-up user space. Collected copies are composited first.
    QPainter &painter();
    // Composites the collected copies now.
    void flush();

    void save();
    void restore();

    // Transform of user space (Core Graphics order: applies before what is there).
    void translate(qreal dx, qreal dy);
    void scaleBy(qreal sx, qreal sy);
    void rotate(qreal radians); // counter-clockwise in user space
    void concat(const QTransform &transform);
    // User space to device pixels (origin at the top left of the device).
    QTransform ctm() const;
    // Device pixels per point of the base space (the scale given at creation).
    qreal baseScale() const { return m_scale; }

    void setFillColor(const QColor &color);
    void setStrokeColor(const QColor &color);
    QColor fillColor() const;
    QColor strokeColor() const;
    void setLineWidth(qreal width);
    qreal lineWidth() const;
    void setLineCap(Qt::PenCapStyle cap);
    void setLineJoin(Qt::PenJoinStyle join);
    void setMiterLimit(qreal limit);
    // Dash lengths in user units (an odd list repeats, as in Core Graphics); empty = solid.
    void setLineDash(const QList<qreal> &lengths, qreal phase = 0);
    void setAlpha(qreal alpha);
    qreal alpha() const;
    void setShadow(const Shadow &shadow);
    void setShadow(QPointF offset, qreal blur, const QColor &color);
    void clearShadow();
    std::optional<Shadow> shadow() const;
    // Smooth (true) or nearest-pixel (false) sampling of drawn images.
    void setImageSmoothing(bool smooth);
    void setCompositionMode(QPainter::CompositionMode mode);
    QPainter::CompositionMode compositionMode() const;

    void fillPath(const QPainterPath &path, FillRule rule = FillRule::NonZero);
    void strokePath(const QPainterPath &path);
    // Fill then stroke as one operation (one shadow for both).
    void fillStrokePath(const QPainterPath &path, FillRule rule = FillRule::NonZero);
    void fillRect(const QRectF &rect);
    void strokeRect(const QRectF &rect);
    void fillEllipse(const QRectF &rect);
    void strokeEllipse(const QRectF &rect);
    void strokeLine(QPointF from, QPointF to);
    // Draws the image upright into a rectangle of user space. When the rectangle covers
    // exactly the image's pixels on the device, the image is copied pixel for pixel at the
    // nearest whole-pixel position instead of being resampled.
    void drawImage(const QRectF &rect, const QImage &image);
    // The device pixels (origin at the device's top left) that a rectangle of user space
    // touches, limited to the device.
    QRect deviceRect(const QRectF &userRect) const;
    // Copies an image pixel for pixel to a device position (top-left corner, device
    // pixels), under the current clip, alpha, shadow and composition mode.
    void drawDeviceImage(QPoint at, const QImage &image);
    // Paints a linear gradient from `start` to `end` over the current clip; beyond the ends
    // it continues only where asked.
    void drawLinearGradient(QPointF start, QPointF end, const QGradientStops &stops,
                            bool extendBefore = false, bool extendAfter = false);
    void drawRadialGradient(QPointF center, qreal radius, const QGradientStops &stops,
                            bool extendAfter = false);
    // Draws with Qt's own coordinates inside `rect`: the callback sees a y-down space whose
    // origin is the rectangle's top-left corner (for text, icons and other Qt drawing).
    void drawQt(const QRectF &rect, const std::function<void(QPainter &)> &draw);

    void clip(const QPainterPath &path, FillRule rule = FillRule::NonZero);
    void clipToRect(const QRectF &rect);
    // The clip's bounds in user space (the whole device when nothing clips).
    QRectF clipBounds() const;

    // Layers: everything drawn until the matching end is composited at once. The optional
    // rectangle (user space) bounds what the layer can hold; outside it nothing shows.
    void beginTransparencyLayer(const std::optional<QRectF> &bounds = std::nullopt);
    void endTransparencyLayer();

private:
    struct State;
    struct Layer;
    // A whole-pixel copy waiting to be composited into an image device.
    struct PendingCopy {
        QImage image;
        QPoint at; // in the target's pixels
        uchar *bits = nullptr;
        qsizetype stride = 0;
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
    };

    void init();
    // The painter of the current target, without compositing the collected copies.
    QPainter &activePainter();
    // Collects a copy to `local` (pixels of the current target) when it can wait.
    bool deferCopy(QPoint local, const QImage &image);
    void compositeCopies(const PendingCopy *copies, size_t count);
    State &state();
    const State &state() const;
    QPen pen() const;
    QRect targetRect() const;
    QRectF deviceBounds(const QRectF &userRect) const;
    // Runs one drawing operation with the current alpha, under the current shadow.
    void paint(const QRectF &userBounds, const std::function<void(QPainter &)> &op);
    void paintDevice(const QRectF &deviceRect, const std::function<void(QPainter &)> &op);
    // The same for an operation that is costly for every pixel it covers (a gradient): on a
    // large image device it runs in bands of rows shared out over the thread pool. The
    // operation then runs on several threads at once and must not hand one path to all of
    // them: paths build cached data lazily, unguarded (see ownCopy()).
    void paintInBands(const QRectF &userBounds, const std::function<void(QPainter &)> &op);
    void drawShadow(const Shadow &shadow, const QRectF &deviceRect,
                    const std::function<void(QPainter &)> &op);

    QPainter *m_base = nullptr;
    std::unique_ptr<QPainter> m_owned;
    bool m_borrowed = false;
    qreal m_scale = 1;
    qreal m_dpr = 1;
    QRect m_deviceRect;
    std::vector<State> m_states;
    std::vector<std::unique_ptr<Layer>> m_layers;
    std::vector<PendingCopy> m_pending;
};

} // namespace vistrel::gfx

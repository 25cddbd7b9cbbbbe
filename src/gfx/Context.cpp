/*
 * Draws in a y-up user space through a QPainter, keeping colours, pen, alpha, shadow and
 * composition mode in its own stack of states beside the painter's save stack. Shape and image
 * calls hand paint() a bounding rectangle and a callback, which it runs into a shadow mask first,
 * if a shadow is set, and then on the current target: the base device or the innermost layer's
 * image. Plain whole-pixel copies wait in m_pending instead, so code that touches a target's
 * pixels must call flush() first to keep the drawing order. Ending a layer draws its image into
 * the target below as one copy.
 */
#include "gfx/Context.h"

#include "gfx/Geometry.h"
#include "gfx/Parallel.h"
#include "gfx/Pixels.h"

#include <QPaintEngine>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace vistrel::gfx {

namespace {

// Shadows blurrier than this look the same as this one: the blur stays bounded.
constexpr qreal maxShadowSigma = 256;

// A path that shares no data with `path`. Qt builds a path's cached data (such as the
// form its paint engine draws) lazily and unguarded, so threads drawing one path at once
// corrupt it; each takes its own copy.
QPainterPath ownCopy(const QPainterPath &path)
{
    // Plain assignment would share the path's data. addPath() brings over the elements but not the
    // fill rule, which is therefore set separately.
    QPainterPath copy;
    copy.setFillRule(path.fillRule());
    copy.addPath(path);
    return copy;
}

} // namespace

// The settings that save() duplicates and restore() drops. The transform and the clip are not
// here: they live in the QPainter, which is saved and restored alongside.
struct Context::State {
    QColor fill = Qt::black;
    QColor stroke = Qt::black;
    qreal lineWidth = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    qreal miterLimit = 10;
    // In user units and of even length, since setLineDash() doubles an odd list; empty means a
    // solid line.
    QList<qreal> dash;
    qreal dashPhase = 0;
    qreal alpha = 1;
    std::optional<Shadow> shadow;
    bool smooth = true;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};

// One open transparency layer: an image of its own and the painter that draws into it. Declaring
// the painter after the image makes it be destroyed first, as a painter must not outlive its
// device.
struct Context::Layer {
    QImage image;
    std::unique_ptr<QPainter> painter;
    QPoint origin;         // device pixels in the target below
    QPoint absoluteOrigin; // device pixels in the base device
    size_t depth = 0;      // size of the state stack inside the layer
    // The layer covers no pixel of its target: it draws into a 1×1 image that is thrown away at
    // the end.
    bool empty = false;
};

Context::Context(QImage &image, qreal scale)
{
    m_owned = std::make_unique<QPainter>(&image);
    m_base = m_owned.get();
    m_scale = scale > 0 ? scale : 1;
    m_dpr = image.devicePixelRatio();
    m_deviceRect = QRect(QPoint(), image.size());
    // Qt multiplies a painter's logical coordinates by the device pixel ratio, so the transform
    // carries only the rest of the scale. An image 200 pixels high with scale 2 and ratio 2 is 100
    // points high, and the factor passed here is 1.
    m_base->setWorldTransform(yUpTransform(image.height() / m_scale, m_scale / m_dpr));
    init();
}

Context::Context(QWidget *widget)
{
    m_owned = std::make_unique<QPainter>(widget);
    m_base = m_owned.get();
    m_dpr = widget->devicePixelRatioF();
    m_scale = m_dpr;
    // Rounded up so that a fractional ratio keeps the last, partly covered pixel: 101 points at
    // 1.5 give 151.5, hence 152 pixels.
    m_deviceRect = QRect(0, 0, int(std::ceil(widget->width() * m_dpr)),
                         int(std::ceil(widget->height() * m_dpr)));
    m_base->setWorldTransform(yUpTransform(widget->height()));
    init();
}

Context::Context(QPainter &painter, qreal height)
{
    m_base = &painter;
    m_borrowed = true;
    // Pairs with the restore() in the destructor; it has to come before the transform and the
    // settings below are changed.
    painter.save();
    QPaintDevice *device = painter.device();
    m_dpr = device ? device->devicePixelRatioF() : 1;
    // An image or pixmap reports its size in pixels, so it is taken as it is; other devices are
    // measured in logical units and multiplied by the ratio. Without a device the rectangle stays
    // empty.
    if (device && device->devType() == QInternal::Image)
        m_deviceRect = QRect(QPoint(), static_cast<QImage *>(device)->size());
    else if (device && device->devType() == QInternal::Pixmap)
        m_deviceRect = QRect(QPoint(), static_cast<QPixmap *>(device)->size());
    else if (device)
        m_deviceRect = QRect(0, 0, int(std::ceil(device->width() * m_dpr)),
                             int(std::ceil(device->height() * m_dpr)));
    // User points go through the flip first and then through whatever transform the caller had
    // set, so the context sits inside the caller's coordinates.
    painter.setWorldTransform(yUpTransform(height) * painter.worldTransform());
    init();
    // ctm() reads the painter's world transform, so this has to follow the call that sets it. The
    // root of the determinant is the mean linear scale: 2 across and 8 up give 4.
    m_scale = std::sqrt(std::abs(ctm().determinant()));
}

Context::Context(QImage &image, const QTransform &userToPixels)
{
    m_owned = std::make_unique<QPainter>(&image);
    m_base = m_owned.get();
    m_dpr = image.devicePixelRatio();
    m_deviceRect = QRect(QPoint(), image.size());
    // The given transform ends in pixels, while the painter expects logical units that it
    // multiplies by the ratio itself; dividing here cancels that out.
    m_base->setWorldTransform(userToPixels * QTransform::fromScale(1 / m_dpr, 1 / m_dpr));
    init();
    m_scale = std::sqrt(std::abs(userToPixels.determinant()));
}

// Puts the painter into a known state, which matters for a borrowed one that may arrive with other
// settings. The state pushed last is the bottom of the stack; restore() never removes it, so
// state() has an element to return.
void Context::init()
{
    m_base->setRenderHint(QPainter::Antialiasing, true);
    m_base->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_base->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_base->setOpacity(1);
    m_states.emplace_back();
}

Context::~Context()
{
    // The order matters: open layers are drawn into their parents first, which can itself queue
    // copies, then flush() composites those while the target's painter is still active, and last
    // the painter is given back or ended.
    while (!m_layers.empty())
        endTransparencyLayer();
    flush();
    if (m_borrowed)
        m_base->restore();
    else
        m_owned->end();
}

QPainter &Context::painter()
{
    flush();
    return activePainter();
}

QPainter &Context::activePainter()
{
    return m_layers.empty() ? *m_base : *m_layers.back()->painter;
}

// The reference points into a vector, so it is stale once save() or beginTransparencyLayer()
// pushes another state.
Context::State &Context::state()
{
    return m_states.back();
}

const Context::State &Context::state() const
{
    return m_states.back();
}

void Context::save()
{
    activePainter().save();
    m_states.push_back(state());
}

void Context::restore()
{
    // Inside a layer the floor is the depth at which it began, so surplus restore() calls cannot
    // pop states that belong to the parent. With one state before the layer, depth is 2 and a
    // restore() at size 2 does nothing.
    const size_t floor = m_layers.empty() ? 1 : m_layers.back()->depth;
    if (m_states.size() <= floor)
        return;
    activePainter().restore();
    m_states.pop_back();
}

void Context::translate(qreal dx, qreal dy)
{
    activePainter().translate(dx, dy);
}

void Context::scaleBy(qreal sx, qreal sy)
{
    activePainter().scale(sx, sy);
}

void Context::rotate(qreal radians)
{
    activePainter().rotate(radians * 180 / std::numbers::pi);
}

void Context::concat(const QTransform &transform)
{
    activePainter().setWorldTransform(transform, true);
}

QTransform Context::ctm() const
{
    // The world transform of a layer's painter leads to pixels of the layer's own image; adding
    // absoluteOrigin turns these into pixels of the base device. In a layer at (40, 30), layer
    // pixel (5, 5) becomes (45, 35).
    const QPainter &p = m_layers.empty() ? *m_base : *m_layers.back()->painter;
    const QPoint origin = m_layers.empty() ? QPoint() : m_layers.back()->absoluteOrigin;
    return p.worldTransform() * QTransform::fromScale(m_dpr, m_dpr) *
           QTransform::fromTranslate(origin.x(), origin.y());
}

void Context::setFillColor(const QColor &color)
{
    state().fill = color;
}

void Context::setStrokeColor(const QColor &color)
{
    state().stroke = color;
}

QColor Context::fillColor() const
{
    return state().fill;
}

QColor Context::strokeColor() const
{
    return state().stroke;
}

void Context::setLineWidth(qreal width)
{
    state().lineWidth = width;
}

qreal Context::lineWidth() const
{
    return state().lineWidth;
}

void Context::setLineCap(Qt::PenCapStyle cap)
{
    state().cap = cap;
}

void Context::setLineJoin(Qt::PenJoinStyle join)
{
    state().join = join;
}

void Context::setMiterLimit(qreal limit)
{
    state().miterLimit = limit;
}

void Context::setLineDash(const QList<qreal> &lengths, qreal phase)
{
    state().dash = lengths;
    // Dashes and gaps alternate, so an odd list is appended to itself to give each dash a gap: 1,
    // 2, 3 becomes 1, 2, 3, 1, 2, 3.
    if (lengths.size() % 2 == 1)
        state().dash += lengths;
    state().dashPhase = phase;
}

void Context::setAlpha(qreal alpha)
{
    state().alpha = std::clamp(alpha, qreal(0), qreal(1));
}

qreal Context::alpha() const
{
    return state().alpha;
}

void Context::setShadow(const Shadow &shadow)
{
    state().shadow = shadow;
}

void Context::setShadow(QPointF offset, qreal blur, const QColor &color)
{
    state().shadow = Shadow{offset, blur, color};
}

void Context::clearShadow()
{
    state().shadow.reset();
}

std::optional<Shadow> Context::shadow() const
{
    return state().shadow;
}

void Context::setImageSmoothing(bool smooth)
{
    state().smooth = smooth;
}

void Context::setCompositionMode(QPainter::CompositionMode mode)
{
    state().mode = mode;
}

QPainter::CompositionMode Context::compositionMode() const
{
    return state().mode;
}

QPen Context::pen() const
{
    const State &s = state();
    // Qt's plain miter join cuts long miters off at the limit; the SVG one falls back to a
    // bevel, as Core Graphics does.
    const Qt::PenJoinStyle join = s.join == Qt::MiterJoin ? Qt::SvgMiterJoin : s.join;
    QPen pen(s.stroke, s.lineWidth, Qt::SolidLine, s.cap, join);
    pen.setMiterLimit(s.miterLimit);
    // The width is a divisor below, so a pen of width 0 stays solid. With width 2, a dash of 6
    // units becomes 3 and a phase of 4 becomes 2.
    if (!s.dash.isEmpty() && s.lineWidth > 0) {
        // Qt measures dashes in line widths.
        QList<qreal> pattern;
        for (qreal length : s.dash)
            pattern.append(std::max(length, qreal(0)) / s.lineWidth);
        pen.setDashPattern(pattern);
        pen.setDashOffset(s.dashPhase / s.lineWidth);
    }
    return pen;
}

// The current target in its own pixels, starting at (0, 0), also inside a layer. Add the layer's
// absoluteOrigin to get pixels of the base device.
QRect Context::targetRect() const
{
    if (m_layers.empty())
        return m_deviceRect;
    return QRect(QPoint(), m_layers.back()->image.size());
}

QRectF Context::deviceBounds(const QRectF &userRect) const
{
    const QPainter &p = m_layers.empty() ? *m_base : *m_layers.back()->painter;
    return (p.worldTransform() * QTransform::fromScale(m_dpr, m_dpr)).mapRect(userRect);
}

// Common path of the drawing calls. The operation can run twice, on a shadow mask and then on the
// target, so it must draw the same thing each time and use just the painter it is given. The
// bounds serve to size the shadow and do not clip the operation; too small a rectangle would cut
// the shadow off.
void Context::paint(const QRectF &userBounds, const std::function<void(QPainter &)> &op)
{
    // Copies still waiting were drawn earlier and have to lie beneath this operation.
    flush();
    const QRectF device = deviceBounds(userBounds);
    QPainter &p = activePainter();
    if (state().shadow)
        drawShadow(*state().shadow, device, op);
    p.setOpacity(state().alpha);
    p.setCompositionMode(state().mode);
    op(p);
}

void Context::paintDevice(const QRectF &deviceRect, const std::function<void(QPainter &)> &op)
{
    // The operation draws in the target's own logical coordinates; in a shadow pass the
    // painter is shifted, so the shift is recovered from its world transform.
    bool invertible = false;
    // A transform that flattens the plane, such as a scale of 0, has no inverse, and then nothing
    // is drawn.
    const QTransform inverse = activePainter().worldTransform().inverted(&invertible);
    if (!invertible)
        return;
    const QRectF user =
        inverse.mapRect(QTransform::fromScale(1 / m_dpr, 1 / m_dpr).mapRect(deviceRect));
    paint(user, [&](QPainter &q) {
        q.save();
        // On the target itself the two transforms cancel and the shift is the identity. In a
        // shadow pass what remains is the mask's offset, so the operation lands in the right place
        // in both.
        QTransform shift = inverse * q.worldTransform();
        // The shift is a plain translation; saying so keeps Qt on its fast, untransformed
        // paths (a product of transforms keeps the type of its factors).
        if (std::abs(shift.m11() - 1) < 1e-9 && std::abs(shift.m22() - 1) < 1e-9 &&
            std::abs(shift.m12()) < 1e-9 && std::abs(shift.m21()) < 1e-9 && shift.isAffine())
            shift = QTransform::fromTranslate(shift.dx(), shift.dy());
        q.setWorldTransform(shift);
        op(q);
        q.restore();
    });
}

void Context::paintInBands(const QRectF &userBounds, const std::function<void(QPainter &)> &op)
{
    QPainter &p = activePainter();
    QPaintDevice *device = p.device();
    const QRect rows = alignedRect(deviceBounds(userBounds)) & targetRect();
    // Falls back to the single painter for a shadow, which needs its mask made in one piece, for
    // areas too small to be worth sharing out, and for targets whose pixels are not directly in
    // memory under the raster engine.
    if (state().shadow || qint64(rows.width()) * rows.height() < 2 * parallelWork || !device ||
        device->devType() != QInternal::Image || !p.paintEngine() ||
        p.paintEngine()->type() != QPaintEngine::Raster) {
        paint(userBounds, op);
        return;
    }
    // The bands write to the buffer without going through paint(), so earlier copies have to be
    // put down here.
    flush();
    const auto *target = static_cast<const QImage *>(device);
    // Every band paints into its own image over the target's rows, with the painter's
    // transform, clip and settings shifted to the band's first row: whole-pixel shifts, so
    // the pixels come out as one painter would paint them.
    uchar *bits = const_cast<uchar *>(target->constBits()); // the buffer the engine paints
    const qsizetype stride = target->bytesPerLine();
    const QTransform world = p.worldTransform();
    const bool clipped = p.hasClipping();
    const QPainterPath clip = clipped ? p.clipPath() : QPainterPath();
    const QPainter::RenderHints hints = p.renderHints();
    const State &s = state();
    forRanges(rows.height(), rows.width(), [&](int begin, int end) {
        const int top = rows.top() + begin;
        // A view onto the target's own rows, with no pixels copied. It spans the full width, so x
        // needs no shift, and bands share no row, so threads do not write to the same pixels.
        QImage band(bits + top * stride, target->width(), end - begin, stride, target->format());
        band.setDevicePixelRatio(m_dpr);
        QPainter q(&band);
        q.setRenderHints(hints);
        // The shift is in logical units: a band starting at row 300 with ratio 2 moves up by 150.
        // The transform has to be in place before the clip, which is given in user coordinates.
        q.setWorldTransform(world * QTransform::fromTranslate(0, -top / m_dpr));
        if (clipped)
            q.setClipPath(ownCopy(clip));
        q.setOpacity(s.alpha);
        q.setCompositionMode(s.mode);
        op(q);
    });
}

// Runs the operation into an offscreen mask, has it blurred and coloured, and draws the result at
// the offset. The mask gets no clip, because a part of the shape outside the clip can still throw
// its shadow inside; the final drawImage() is clipped by the target's painter.
void Context::drawShadow(const Shadow &shadow, const QRectF &deviceRect,
                         const std::function<void(QPainter &)> &op)
{
    if (shadow.color.alpha() == 0 || deviceRect.isEmpty())
        return;
    const qreal sigma = std::clamp(shadow.blur / 2, qreal(0), maxShadowSigma);
    if (!std::isfinite(sigma) || !(std::abs(shadow.offset.x()) < 1e7) ||
        !(std::abs(shadow.offset.y()) < 1e7))
        return; // not finite, or far off any device
    // A blur of 8 gives sigma 4 and a margin of 14 pixels on each side, room for three sigmas of
    // the soft edge.
    const int pad = int(std::ceil(3 * sigma)) + 2;
    // Device y grows downwards; our shadow offset grows upwards.
    const QPointF offset(shadow.offset.x(), -shadow.offset.y());
    // The part of the plane whose shadow can reach the target: the target moved back by the offset
    // and widened by the margin. It bounds the mask's size for huge shapes; the extra pixel covers
    // the rounding of the offset.
    const QRect reach =
        targetRect().translated(-offset.toPoint()).adjusted(-pad - 1, -pad - 1, pad + 1, pad + 1);
    const QRect area = alignedRect(deviceRect).adjusted(-pad, -pad, pad, pad) & reach;
    if (area.isEmpty())
        return;

    QPainter &p = activePainter();
    // Only the shape's coverage matters: a quarter of the memory to fill and paint.
    QImage shape(area.size(), QImage::Format_Alpha8);
    shape.fill(0);
    shape.setDevicePixelRatio(m_dpr);
    {
        QPainter sp(&shape);
        sp.setRenderHints(p.renderHints());
        sp.setWorldTransform(p.worldTransform() *
                             QTransform::fromTranslate(-area.x() / m_dpr, -area.y() / m_dpr));
        // The current alpha goes into the mask, so a fainter shape throws a fainter shadow; the
        // result is then drawn at opacity 1 so that alpha does not count twice.
        sp.setOpacity(state().alpha);
        op(sp);
    }
    const QImage soft = shadowImage(shape, sigma, shadow.color);
    p.save();
    p.resetTransform();
    p.setOpacity(1);
    p.setCompositionMode(state().mode);
    p.drawImage(QPointF((area.x() + offset.x()) / m_dpr, (area.y() + offset.y()) / m_dpr), soft);
    p.restore();
}

void Context::fillPath(const QPainterPath &path, FillRule rule)
{
    QPainterPath shape = path;
    shape.setFillRule(rule == FillRule::NonZero ? Qt::WindingFill : Qt::OddEvenFill);
    const QColor color = state().fill;
    paint(shape.controlPointRect(), [&](QPainter &q) {
        q.setPen(Qt::NoPen);
        q.setBrush(color);
        q.drawPath(shape);
    });
}

void Context::strokePath(const QPainterPath &path)
{
    const QPen stroke = pen();
    const State &s = state();
    // A miter can stick out by the limit times half the width, so the bounds grow with it: width 2
    // and limit 10 give 10, plus 1 to spare, where a round join gives 2.
    const qreal reach =
        s.lineWidth * (s.join == Qt::MiterJoin ? std::max(s.miterLimit, qreal(1)) : 1) / 2 + 1;
    paint(path.controlPointRect().adjusted(-reach, -reach, reach, reach), [&](QPainter &q) {
        q.setPen(stroke);
        q.setBrush(Qt::NoBrush);
        q.drawPath(path);
    });
}

void Context::fillStrokePath(const QPainterPath &path, FillRule rule)
{
    QPainterPath shape = path;
    shape.setFillRule(rule == FillRule::NonZero ? Qt::WindingFill : Qt::OddEvenFill);
    const QPen stroke = pen();
    const QColor color = state().fill;
    const State &s = state();
    const qreal reach =
        s.lineWidth * (s.join == Qt::MiterJoin ? std::max(s.miterLimit, qreal(1)) : 1) / 2 + 1;
    // One paint() call for both parts makes a single shadow mask of fill and outline together, so
    // the outline's shadow does not fall on the fill.
    paint(shape.controlPointRect().adjusted(-reach, -reach, reach, reach), [&](QPainter &q) {
        q.setPen(Qt::NoPen);
        q.setBrush(color);
        q.drawPath(shape);
        q.setPen(stroke);
        q.setBrush(Qt::NoBrush);
        q.drawPath(shape);
    });
}

void Context::fillRect(const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect.normalized());
    fillPath(path);
}

void Context::strokeRect(const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect.normalized());
    strokePath(path);
}

void Context::fillEllipse(const QRectF &rect)
{
    fillPath(ellipsePath(rect));
}

void Context::strokeEllipse(const QRectF &rect)
{
    strokePath(ellipsePath(rect));
}

void Context::strokeLine(QPointF from, QPointF to)
{
    QPainterPath path(from);
    path.lineTo(to);
    strokePath(path);
}

void Context::drawImage(const QRectF &rect, const QImage &image)
{
    if (image.isNull() || rect.isEmpty())
        return;
    // A flipped, unrotated transform that maps the rectangle onto exactly the image's
    // pixels: a plain copy, which is much faster than resampling and keeps bitmaps that
    // were rendered at device resolution crisp.
    const QPainter &p = m_layers.empty() ? *m_base : *m_layers.back()->painter;
    const QTransform toDevice = p.worldTransform() * QTransform::fromScale(m_dpr, m_dpr);
    // A positive x and negative y scale mean that the image would appear upright and unmirrored. A
    // 50×20 rectangle at two pixels per point covers 100×40 pixels, so a 100×40 image is copied;
    // the size limit keeps the conversion to int in range.
    if (toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m22() < 0) {
        const QRectF device = toDevice.mapRect(rect);
        if (std::abs(device.width() - image.width()) < 0.01 &&
            std::abs(device.height() - image.height()) < 0.01 && std::abs(device.x()) < (1 << 28) &&
            std::abs(device.y()) < (1 << 28)) {
            const QPoint at(int(std::lround(device.x())), int(std::lround(device.y())));
            const QPoint origin = m_layers.empty() ? QPoint() : m_layers.back()->absoluteOrigin;
            // drawDeviceImage() expects pixels of the base device and subtracts the layer's origin
            // again.
            drawDeviceImage(at + origin, image);
            return;
        }
    }
    const bool smooth = state().smooth;
    paint(rect, [&](QPainter &q) {
        q.save();
        q.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        // With y growing upwards, top() is the lower edge and top() + height() the upper one.
        // Moving there and flipping y gives the image the downward rows it is stored in.
        q.translate(rect.left(), rect.top() + rect.height());
        q.scale(1, -1);
        q.drawImage(QRectF(0, 0, rect.width(), rect.height()), image);
        q.restore();
    });
}

QRect Context::deviceRect(const QRectF &userRect) const
{
    const QPoint origin = m_layers.empty() ? QPoint() : m_layers.back()->absoluteOrigin;
    return alignedRect(deviceBounds(userRect)).translated(origin) & targetRect().translated(origin);
}

void Context::drawDeviceImage(QPoint at, const QImage &image)
{
    if (image.isNull())
        return;
    const QPoint origin = m_layers.empty() ? QPoint() : m_layers.back()->absoluteOrigin;
    // Callers give positions in the base device; the painter and the queue work in pixels of the
    // current target.
    const QPoint local = at - origin;
    if (deferCopy(local, image))
        return;
    QImage source = image;
    if (source.devicePixelRatio() != m_dpr)
        source.setDevicePixelRatio(m_dpr);
    // Qt hands copies above about 130,000 pixels to its thread pool and waits for them;
    // for the many small copies of a redraw that costs more than it saves, so larger
    // images go in strips that stay on this thread.
    constexpr int stripPixels = 65536;
    // At least one row, however wide the image: a width of 1920 gives strips of 34 rows, a width
    // of 100,000 gives 1.
    const int rows = std::max(1, stripPixels / std::max(1, image.width()));
    paintDevice(QRectF(local, QSizeF(image.size())), [&](QPainter &q) {
        // A whole-pixel copy needs no filtering; with smoothing on, Qt takes its slower
        // resampling path (and its thread pool) even for plain copies.
        q.setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (int y = 0; y < image.height(); y += rows) {
            const int h = std::min(rows, image.height() - y);
            q.drawImage(QPointF(local.x(), local.y() + y) / m_dpr, source,
                        QRectF(0, y, image.width(), h));
        }
    });
}

// Returns true when the copy is dealt with, either queued or off the target, and false when the
// caller has to draw it now. The queue stores no alpha, clip or blend mode, so whatever needs one
// of these is refused.
bool Context::deferCopy(QPoint local, const QImage &image)
{
    const State &s = state();
    if (s.alpha < 1 || s.shadow || s.mode != QPainter::CompositionMode_SourceOver)
        return false;
    const QPainter &p = activePainter();
    QPaintDevice *device = p.device();
    if (p.hasClipping() || !device || device->devType() != QInternal::Image || !p.paintEngine() ||
        p.paintEngine()->type() != QPaintEngine::Raster)
        return false;
    const auto *target = static_cast<const QImage *>(device);
    const QImage::Format format = target->format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32 &&
        format != QImage::Format_RGB32)
        return false;
    if (!QRect(local, image.size()).intersects(QRect(QPoint(), target->size())))
        return true; // lands nowhere
    QImage source = image;
    if (source.devicePixelRatio() != 1)
        source.setDevicePixelRatio(1); // composited pixel for pixel
    // The raster engine writes straight into the buffer it took when it began; constBits()
    // names that same buffer without detaching an image that has been shared since.
    m_pending.push_back({std::move(source), local, const_cast<uchar *>(target->constBits()),
                         target->bytesPerLine(), target->size(), format});
    return true;
}

void Context::flush()
{
    if (m_pending.empty())
        return;
    std::vector<PendingCopy> pending;
    // Taking the list over first leaves m_pending empty before compositing starts.
    pending.swap(m_pending);
    // Copies into the same target, in the order they were drawn.
    for (size_t first = 0; first < pending.size();) {
        size_t last = first + 1;
        // Copies for a parent and for a layer can wait together; the buffer address tells them
        // apart. Just neighbours are grouped, so a sequence A, A, B, A gives three groups and the
        // order of drawing holds.
        while (last < pending.size() && pending[last].bits == pending[first].bits)
            ++last;
        compositeCopies(pending.data() + first, last - first);
        first = last;
    }
}

void Context::compositeCopies(const PendingCopy *copies, size_t count)
{
    const PendingCopy &target = copies[0];
    const int height = target.size.height();
    qint64 area = 0;
    for (size_t i = 0; i < count; ++i)
        area += qint64(copies[i].image.width()) * copies[i].image.height();
    // Each part composites every copy, in order, into its own band of rows.
    forRanges(height, std::max<qint64>(area / std::max(height, 1), 1), [&](int top, int bottom) {
        QImage band(target.bits + top * target.stride, target.size.width(), bottom - top,
                    target.stride, target.format);
        QPainter p(&band);
        const QRect rows(0, top, target.size.width(), bottom - top);
        for (size_t i = 0; i < count; ++i) {
            const PendingCopy &copy = copies[i];
            // For a 40×20 copy at (-10, 95) and the band of rows 100 to 149, this leaves x 0 to 29
            // and y 100 to 114. It is drawn at the band's (0, 0) from source pixel (10, 5).
            const QRect r = QRect(copy.at, copy.image.size()) & rows;
            if (r.isEmpty())
                continue;
            // Qt hands copies above about 130,000 pixels to its thread pool and waits for
            // them; these parts already run there, so larger copies go in strips.
            constexpr int stripPixels = 65536;
            const int strip = std::max(1, stripPixels / r.width());
            for (int y = r.top(); y <= r.bottom(); y += strip) {
                // QRect::bottom() is the last row inside the rectangle, hence the + 1.
                const int h = std::min(strip, r.bottom() + 1 - y);
                p.drawImage(QPoint(r.left(), y - top), copy.image,
                            QRect(r.left() - copy.at.x(), y - copy.at.y(), r.width(), h));
            }
        }
    });
}

void Context::drawLinearGradient(QPointF start, QPointF end, const QGradientStops &stops,
                                 bool extendBefore, bool extendAfter)
{
    const QPointF axis = end - start;
    const qreal length = std::hypot(axis.x(), axis.y());
    // Start and end at the same point give no direction, and the division by length below would
    // fail.
    if (length <= 0 || stops.isEmpty())
        return;
    const QRectF area = clipBounds();
    QPainterPath region;
    region.addRect(area);
    if (!extendBefore || !extendAfter) {
        // The band between the perpendiculars through the ends (or open on the extended
        // side), large enough to cover the whole clip.
        const QPointF u = axis / length;
        const QPointF n(-u.y(), u.x());
        // No corner of the clip is farther from the start than its centre's distance plus half a
        // diagonal, so this reaches beyond them all.
        const qreal big =
            2 * (std::hypot(area.width(), area.height()) +
                 std::hypot(area.center().x() - start.x(), area.center().y() - start.y()) + length);
        const qreal s0 = extendBefore ? -big : 0;
        const qreal s1 = extendAfter ? length + big : length;
        QPolygonF band;
        band << start + u * s0 - n * big << start + u * s1 - n * big << start + u * s1 + n * big
             << start + u * s0 + n * big;
        QPainterPath bandPath;
        bandPath.addPolygon(band);
        bandPath.closeSubpath();
        region = region.intersected(bandPath);
    }
    QLinearGradient gradient(start, end);
    gradient.setStops(stops);
    // The gradient repeats its end colours beyond its ends by default, which is what an extended
    // side needs; on the other sides the region cuts it off.
    paintInBands(region.controlPointRect(), [&](QPainter &q) {
        q.setPen(Qt::NoPen);
        q.setBrush(gradient);
        q.drawPath(ownCopy(region));
    });
}

void Context::drawRadialGradient(QPointF center, qreal radius, const QGradientStops &stops,
                                 bool extendAfter)
{
    if (radius <= 0 || stops.isEmpty())
        return;
    QPainterPath region;
    // Extended, the last colour fills the rest of the clip; otherwise the circle itself is the
    // limit.
    if (extendAfter)
        region.addRect(clipBounds());
    else
        region.addEllipse(center, radius, radius);
    QRadialGradient gradient(center, radius);
    gradient.setStops(stops);
    paintInBands(region.controlPointRect(), [&](QPainter &q) {
        q.setPen(Qt::NoPen);
        q.setBrush(gradient);
        q.drawPath(ownCopy(region));
    });
}

// The same move and flip as in drawImage(). With a shadow set the callback runs twice, so it
// should have no effects beyond drawing.
void Context::drawQt(const QRectF &rect, const std::function<void(QPainter &)> &draw)
{
    paint(rect, [&](QPainter &q) {
        q.save();
        q.translate(rect.left(), rect.top() + rect.height());
        q.scale(1, -1);
        draw(q);
        q.restore();
    });
}

void Context::clip(const QPainterPath &path, FillRule rule)
{
    QPainterPath shape = path;
    shape.setFillRule(rule == FillRule::NonZero ? Qt::WindingFill : Qt::OddEvenFill);
    QPainter &p = activePainter();
    // A further clip narrows the present one; it widens again when restore() brings back an
    // earlier one.
    p.setClipPath(shape, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void Context::clipToRect(const QRectF &rect)
{
    QPainter &p = activePainter();
    p.setClipRect(rect.normalized(), p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

QRectF Context::clipBounds() const
{
    const QPainter &p = m_layers.empty() ? *m_base : *m_layers.back()->painter;
    bool invertible = false;
    const QTransform toDevice = p.worldTransform() * QTransform::fromScale(m_dpr, m_dpr);
    const QTransform toUser = toDevice.inverted(&invertible);
    if (!invertible)
        return {};
    QRectF bounds = toUser.mapRect(QRectF(targetRect()));
    // clipBoundingRect() is already in user coordinates, so it meets the target's rectangle after
    // that has been mapped back.
    if (p.hasClipping())
        bounds &= p.clipBoundingRect();
    return bounds;
}

// Redirects drawing to a transparent image just large enough for the visible part: the target, cut
// down by the clip and the optional bounds. The parent's painter is left alone meanwhile, so its
// transform and clip are still there when the layer is composited.
void Context::beginTransparencyLayer(const std::optional<QRectF> &bounds)
{
    QPainter &parent = activePainter();
    QRectF area = QRectF(targetRect());
    if (parent.hasClipping())
        area &= deviceBounds(parent.clipBoundingRect());
    if (bounds)
        area &= deviceBounds(*bounds);
    const QRect rect = alignedRect(area) & targetRect();

    auto layer = std::make_unique<Layer>();
    layer->empty = rect.isEmpty();
    layer->origin = rect.topLeft();
    layer->absoluteOrigin =
        (m_layers.empty() ? QPoint() : m_layers.back()->absoluteOrigin) + rect.topLeft();
    // A QPainter cannot work on an image of size zero, so a layer with nothing to show still gets
    // one pixel.
    layer->image =
        QImage(layer->empty ? QSize(1, 1) : rect.size(), QImage::Format_ARGB32_Premultiplied);
    layer->image.fill(Qt::transparent);
    layer->image.setDevicePixelRatio(m_dpr);
    layer->painter = std::make_unique<QPainter>(&layer->image);
    QPainter &lp = *layer->painter;
    lp.setRenderHints(parent.renderHints());
    // Moves the parent's space so that the layer's top-left pixel is (0, 0). It has to come before
    // the clips below, which are in user coordinates.
    lp.setWorldTransform(parent.worldTransform() *
                         QTransform::fromTranslate(-rect.x() / m_dpr, -rect.y() / m_dpr));
    if (parent.hasClipping())
        lp.setClipPath(parent.clipPath());
    if (bounds)
        lp.setClipRect(bounds->normalized(),
                       lp.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);

    // Inside the layer drawing starts opaque and without shadow; both apply to the layer
    // as a whole when it ends.
    State inner = state();
    inner.alpha = 1;
    inner.shadow.reset();
    inner.mode = QPainter::CompositionMode_SourceOver;
    m_states.push_back(inner);
    // Counts the state just pushed: restore() stops at this size, and the end of the layer cuts
    // the stack to one less, back to the parent's state.
    layer->depth = m_states.size();
    m_layers.push_back(std::move(layer));
}

void Context::endTransparencyLayer()
{
    if (m_layers.empty())
        return;
    // Copies queued for this layer have to be in its image before that image is drawn.
    flush();
    std::unique_ptr<Layer> layer = std::move(m_layers.back());
    m_layers.pop_back();
    layer->painter->end();
    // Drops the layer's state and any saves left open in it, so the drawing below uses the
    // parent's alpha, shadow and mode.
    m_states.resize(layer->depth - 1);
    if (layer->empty)
        return;
    drawDeviceImage(layer->origin + (m_layers.empty() ? QPoint() : m_layers.back()->absoluteOrigin),
                    layer->image);
}

} // namespace vistrel::gfx

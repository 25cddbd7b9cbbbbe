/*
 * Draws a captured image inside a window, laptop or handheld frame and returns the finished
 * bitmap. render() takes the layout from shellFrame(), sizes and clears the canvas, paints the
 * backdrop, moves the origin to the frame's corner and calls one of three drawing functions. These
 * work in points with y growing upwards, so negative shadow offsets fall downwards. They share
 * only the context and an Ink, which converts sRGB colours to the canvas's colour space. Later
 * shapes cover earlier ones, so the drawing order matters.
 */
#include "shell/Shell.h"

#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "shell/ShellGeometry.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QHash>

#include <array>
#include <cmath>
#include <numbers>

namespace vistrel {

namespace {

// Colours are given in sRGB; a canvas in another colour space gets them converted, so the
// decoration looks the same whatever space the capture came in.
class Ink {
public:
    explicit Ink(const QColorSpace &space)
        : transform_(QColorSpace(QColorSpace::SRgb).transformationToColorSpace(space)),
          identity_(space == QColorSpace(QColorSpace::SRgb) || transform_.isIdentity())
    {
    }

    QColor operator()(const QColor &srgb) const { return identity_ ? srgb : transform_.map(srgb); }
    QColor rgb(float r, float g, float b) const { return (*this)(QColor::fromRgbF(r, g, b)); }
    QColor grey(float g, float a = 1) const { return (*this)(QColor::fromRgbF(g, g, g, a)); }

private:
    // Must stay declared before identity_: members are initialised in declaration order, and
    // identity_ is computed from this one.
    QColorTransform transform_;
    bool identity_;
};

QColor black(float alpha)
{
    return QColor::fromRgbF(0, 0, 0, alpha);
}

void drawWindow(gfx::Context &cg, const ShellFrame &f, const QImage &image, const Ink &ink)
{
    const QPainterPath body = gfx::roundedRectPath(QRectF(QPointF(0, 0), f.size), 10);
    // The whole body is filled once to cast the shadow; restore() then drops the shadow setting,
    // so the bar and the image cast none of their own. The grey also shows through transparent
    // parts of the image.
    cg.save();
    cg.setShadow(QPointF(0, -10.5), 30, black(0.35f));
    cg.setFillColor(ink.grey(0.93f));
    cg.fillPath(body);
    cg.restore();

    cg.save();
    // The image reaches the frame's bottom edge, so this clip is what rounds its lower corners.
    cg.clip(body);
    cg.setFillColor(ink.rgb(0.92f, 0.92f, 0.93f));
    cg.fillRect(f.bar);
    cg.drawImage(f.image, image);
    cg.restore();

    const std::array<QRgb, 3> buttons = {0xFF5F57, 0xFEBC2E, 0x28C840};
    for (int i = 0; i < 3; ++i) {
        cg.setFillColor(ink(QColor::fromRgb(buttons[size_t(i)])));
        cg.fillEllipse(windowButton(f, i));
    }

    if (f.style == ShellStyle::Browser) {
        const QRectF field = browserAddressField(f);
        const qreal ym = f.barMiddle;
        cg.setFillColor(ink.grey(1));
        cg.fillPath(gfx::roundedRectPath(field, 7));
        // The padlock: body and shackle.
        const qreal lx = field.x() + 12;
        cg.setFillColor(ink.grey(0.55f));
        cg.fillRect(QRectF(lx - 4, ym - 5, 8, 6));
        QPainterPath shackle;
        gfx::addArc(shackle, QPointF(lx, ym + 1), 2.6, 0, std::numbers::pi, false);
        cg.setStrokeColor(ink.grey(0.55f));
        cg.setLineWidth(1.3);
        cg.strokePath(shackle);
        // The menu dots at the right end of the bar.
        cg.setFillColor(ink.grey(0.62f));
        for (const qreal x : {f.size.width() - 28, f.size.width() - 35, f.size.width() - 42})
            cg.fillRect(QRectF(x, ym - 1.2, 2.4, 2.4));
    }

    // Stroked last, so the outline stays visible over the bar and the image.
    cg.setStrokeColor(black(0.18f));
    cg.setLineWidth(0.8);
    cg.strokePath(body);
}

void drawLaptop(gfx::Context &cg, const ShellFrame &f, const QImage &image, const Ink &ink)
{
    const qreal W = f.size.width(), c = f.base;
    const QPainterPath lid = gfx::roundedRectPath(f.lid, 1.4 * f.bezel);
    cg.save();
    cg.setShadow(QPointF(0, -9.1), 26, black(0.3f));
    cg.setFillColor(ink.grey(0.07f));
    cg.fillPath(lid);
    cg.restore();
    cg.setStrokeColor(ink.grey(0.45f));
    cg.setLineWidth(1.2);
    cg.strokePath(lid);

    cg.save();
    cg.clip(gfx::roundedRectPath(f.image, 3));
    cg.drawImage(f.image, image);
    cg.restore();

    const QPointF camera = laptopCamera(f);
    cg.setFillColor(ink.grey(0.22f));
    cg.fillEllipse(QRectF(camera.x() - 2.5, camera.y() - 2.5, 5, 5));

    // The base: a flat slab with rounded front corners under a rounded top plate.
    QPainterPath base(QPointF(0, 0.35 * c));
    // The lower part narrows through two curves from the full width at 0.35c to 97% of it at y =
    // 0; the rectangle added afterwards fills 0.35c to c.
    base.lineTo(W, 0.35 * c);
    base.quadTo(QPointF(W, 0), QPointF(0.985 * W, 0));
    base.lineTo(0.015 * W, 0);
    base.quadTo(QPointF(0, 0), QPointF(0, 0.35 * c));
    base.closeSubpath();
    base.addPath(gfx::roundedRectPath(QRectF(0, 0.35 * c, W, 0.65 * c), 3));
    cg.save();
    cg.setShadow(QPointF(0, -6), 18, black(0.3f));
    cg.setFillColor(ink.rgb(0.78f, 0.79f, 0.81f));
    cg.fillPath(base);
    cg.restore();

    // Keeps the gradient and the notch inside the shape. The clip is not undone, so anything drawn
    // later in this function is cut to the base too.
    cg.clip(base);
    cg.drawLinearGradient(QPointF(0, c), QPointF(0, 0),
                          {{0, ink.rgb(0.86f, 0.87f, 0.89f)}, {1, ink.rgb(0.66f, 0.67f, 0.70f)}});
    // The finger notch, cut off by the clip at the base's top edge.
    cg.setFillColor(ink.rgb(0.60f, 0.61f, 0.64f));
    cg.fillPath(gfx::roundedRectPath(QRectF(0.43 * W, 0.62 * c, 0.14 * W, 0.38 * c + 2), 0.3 * c));
}

void drawHandheld(gfx::Context &cg, const ShellFrame &f, const QImage &image, const Ink &ink)
{
    const QRectF bodyRect(QPointF(0, 0), f.size);
    cg.save();
    cg.setShadow(QPointF(0, -9.8), 28, black(0.35f));
    cg.setFillColor(ink.grey(0.06f));
    cg.fillPath(gfx::roundedRectPath(bodyRect, f.bodyRadius));
    cg.restore();

    const QRectF rim = bodyRect.adjusted(1, 1, -1, -1);
    if (rim.width() > 0 && rim.height() > 0) {
        cg.setStrokeColor(ink.rgb(0.55f, 0.56f, 0.60f));
        cg.setLineWidth(2);
        cg.strokePath(gfx::roundedRectPath(rim, std::max(f.bodyRadius - 1, 0.0)));
    }

    cg.save();
    cg.clip(gfx::roundedRectPath(f.screen, f.screenRadius));
    cg.setFillColor(ink(Shell::edgeColor(image)));
    cg.fillRect(f.screen);
    cg.drawImage(f.image, image);
    cg.restore();

    const qreal m = f.shortSide;
    if (f.style == ShellStyle::Iphone) {
        cg.setFillColor(ink.grey(0));
        // The radius is half the island's 0.085m thickness, which gives it fully round ends.
        cg.fillPath(gfx::roundedRectPath(phoneIsland(f), 0.0425 * m));
    } else {
        const QPointF camera = tabletCamera(f);
        cg.setFillColor(ink.grey(0.2f));
        cg.fillEllipse(QRectF(camera.x() - 3, camera.y() - 3, 6, 6));
    }
}

} // namespace

std::optional<QImage> Shell::render(const QImage &image, qreal scale, ShellStyle style,
                                    ShellBackground background)
{
    if (image.isNull() || !std::isfinite(scale) || !(scale > 0))
        return std::nullopt;
    // An 800x600 image at scale 2 is 400x300 points; MacWindow makes that 400x328, a backdrop
    // other than Transparent adds 48 on each side, and the 496x424 canvas becomes 992x848 pixels.
    const ShellFrame frame =
        shellFrame(QSizeF(image.width() / scale, image.height() / scale), style);
    const qreal pad = shellPadding(frame.size, background);
    const QSizeF canvas = shellCanvas(frame.size, pad);
    const std::optional<QSize> pixels = shellCanvasPixels(canvas, scale);
    if (!pixels)
        return std::nullopt;
    QImage result(*pixels, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return std::nullopt;
    // A new QImage holds uninitialised memory; clearing it also leaves the backdrop empty when
    // there are no background colours.
    result.fill(Qt::transparent);
    const QColorSpace space =
        image.colorSpace().isValid() ? image.colorSpace() : QColorSpace(QColorSpace::SRgb);
    // This only labels the bitmap and converts nothing, which is why the sRGB colours below go
    // through ink.
    result.setColorSpace(space);
    const Ink ink(space);

    // Drawn at pixel ratio 1: the source's own ratio, if any, plays no part.
    QImage source = image;
    source.setDevicePixelRatio(1);
    {
        gfx::Context cg(result, scale);
        cg.setImageSmoothing(true);
        // The gradient runs from the top left to the bottom right and must be drawn before the
        // origin moves to the frame.
        if (const auto colors = shellBackgroundColors(background)) {
            // The ends are the canvas corners, so every pixel lies between them; extending
            // the ends changes nothing but spares the band's edges touching the corners.
            cg.drawLinearGradient(QPointF(0, canvas.height()), QPointF(canvas.width(), 0),
                                  {{0, ink(colors->first)}, {1, ink(colors->second)}}, true, true);
        }
        cg.translate(pad, pad);
        switch (style) {
        case ShellStyle::MacWindow:
        case ShellStyle::Browser:
            drawWindow(cg, frame, source, ink);
            break;
        case ShellStyle::Macbook:
            drawLaptop(cg, frame, source, ink);
            break;
        case ShellStyle::Iphone:
        case ShellStyle::Ipad:
            drawHandheld(cg, frame, source, ink);
            break;
        }
    }
    return result;
}

QColor Shell::edgeColor(const QImage &image)
{
    // In very small images the points fall outside or coincide: at 1 pixel wide all four are
    // skipped, at 3x3 all four are the centre pixel.
    const int pw = image.width(), ph = image.height();
    const std::array<QPoint, 4> corners = {QPoint(1, 1), QPoint(pw - 2, 1), QPoint(1, ph - 2),
                                           QPoint(pw - 2, ph - 2)};
    const bool convert =
        image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb);
    QList<QRgb> samples;
    for (const QPoint &pt : corners) {
        if (pt.x() < 0 || pt.y() < 0 || pt.x() >= pw || pt.y() >= ph)
            continue;
        // The pixel as it would land on a transparent sRGB bitmap: premultiplied, alpha
        // dropped afterwards.
        QImage pixel = image.copy(pt.x(), pt.y(), 1, 1);
        if (convert)
            pixel.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        pixel.convertTo(QImage::Format_RGBA8888_Premultiplied);
        if (pixel.isNull())
            continue;
        // RGBA8888 stores red, green, blue and alpha in that byte order on every platform. Pure
        // red at alpha 128 yields 128, 0, 0.
        const uchar *bytes = pixel.constBits();
        samples.append(qRgb(bytes[0], bytes[1], bytes[2]));
    }
    if (samples.isEmpty())
        return QColor(Qt::white);
    QHash<QRgb, int> counts;
    for (QRgb s : samples)
        ++counts[s];
    QRgb best = samples.first();
    int bestCount = 0;
    // QHash has no fixed iteration order, so equal counts must not be settled by whichever comes
    // first. Counts met as 1, 1, 2 set tie at the second 1 and clear it at the 2; counts 2 and 2
    // leave it set, and the first sample wins.
    bool tie = false;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
            tie = false;
        } else if (it.value() == bestCount) {
            tie = true;
        }
    }
    return QColor::fromRgb(tie ? samples.first() : best);
}

} // namespace vistrel

/*
 * Works out what a capture starts with: a preselected region for each display and the display to
 * focus, the blank boards, and the placing of an opened image. Sizes come in as points, and
 * canvasPixels() turns them into the pixel size that both kinds of canvas share. An opened image
 * takes two steps: openedImageLayout() places it in y-up points, then makeOpenedImageCanvas()
 * paints it with the same scale. Failure shows as an empty optional or a null image.
 */
#include "overlay/Presentation.h"

#include "overlay/OverlayGeometry.h"

#include <QColorSpace>
#include <QPainter>

#include <cmath>
#include <limits>

namespace vistrel {

using namespace overlay;

PresentationPlan planPresentation(const PresentationInput &in)
{
    PresentationPlan plan;
    for (int i = 0; i < in.displays.size(); ++i) {
        const DisplayInfo &d = in.displays[i];
        const QRectF &f = d.frame;
        const QSizeF size = f.size();
        const QRectF bounds(QPointF(0, 0), size);
        const bool pointerHere = pointerInFrame(f, in.mouse);
        const QPointF local = in.mouse - f.topLeft();
        if (pointerHere)
            plan.focus = i;

        // Stays empty when nothing applies, and is appended even then, so selections has one entry
        // per display in the same order.
        std::optional<QRectF> chosen;
        switch (in.preselect.kind) {
        case Preselect::Kind::rect:
            if (in.preselect.rect.intersects(f)) {
                // The requested rectangle shares the displays' coordinates and is made local: on a
                // frame starting at (1920, 0), (2000, 100) becomes (80, 100). A remembered region
                // is local already.
                chosen = in.preselect.rect.translated(-minX(f), -minY(f));
                plan.focus = i;
            }
            break;
        case Preselect::Kind::lastRegion:
            if (in.lastRegion && in.lastRegion->display == d.displayID &&
                in.lastRegion->rect.intersects(bounds)) {
                chosen = in.lastRegion->rect;
                plan.focus = i;
            }
            break;
        case Preselect::Kind::fullScreenUnderMouse:
            if (pointerHere)
                chosen = bounds;
            break;
        case Preselect::Kind::fixedSize:
            if (pointerHere)
                chosen = fixedSizeRect(size, d.scale, local, in.presetWidth, in.presetHeight);
            break;
        case Preselect::Kind::none:
            break;
        }
        if (chosen)
            chosen = clippedIntegral(*chosen, size);
        plan.selections.append(chosen);
    }
    if (plan.focus < 0 && !in.displays.isEmpty())
        plan.focus = 0;
    return plan;
}

std::optional<QSize> canvasPixels(QSizeF points, qreal scale)
{
    // Fractions are cut off: 1001 points at 1.5 give 1501 pixels. The range is checked while the
    // values are still doubles, since converting NaN or a value too large for int is undefined.
    const double w = std::trunc(points.width() * scale);
    const double h = std::trunc(points.height() * scale);
    constexpr double limit = std::numeric_limits<int>::max();
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > limit || h > limit)
        return std::nullopt;
    return QSize(int(w), int(h));
}

QColor boardFill(Board board)
{
    switch (board) {
    case Board::blackboard:
        return QColor::fromRgbF(0.13f, 0.20f, 0.17f);
    case Board::whiteboard:
        return QColor::fromRgbF(0.99f, 0.99f, 0.99f);
    case Board::screen:
        break;
    }
    // An invalid colour: the screen has no fill, and makeBoardCanvas() returns before asking for
    // one.
    return {};
}

QImage makeBoardCanvas(Board board, QSizeF points, qreal scale)
{
    const std::optional<QSize> size = canvasPixels(points, scale);
    if (!size || board == Board::screen)
        return {};
    QImage canvas(*size, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return {};
    canvas.setColorSpace(QColorSpace(QColorSpace::SRgb));
    canvas.fill(boardFill(board));
    return canvas;
}

QColor openedImageBackdrop()
{
    return QColor::fromRgbF(0.12f, 0.12f, 0.12f);
}

std::optional<OpenedImageLayout> openedImageLayout(QSizeF display, qreal s, QSize imagePixels)
{
    // Written as a negation so that a NaN scale is refused too.
    if (imagePixels.isEmpty() || !(s > 0))
        return std::nullopt;
    const std::optional<QSize> canvas = canvasPixels(display, s);
    if (!canvas)
        return std::nullopt;
    const qreal sw = display.width();
    const qreal sh = display.height();
    const qreal iw = imagePixels.width() / s;
    const qreal ih = imagePixels.height() / s;
    // Leaves 140 points of height free, uses 0.9 of what remains, and does not enlarge. On 1440 ×
    // 900 at scale 2, an image of 4000 × 2000 pixels is 2000 × 1000 points; the factors are 0.684
    // and 0.648, so it is drawn 1296 × 648.
    const qreal f = std::min({(sh - 140) * 0.9 / ih, sw * 0.9 / iw, 1.0});
    // A side that fitting makes thinner than a few points (a 30000 × 1 strip) is drawn that
    // thick, stretched: the view only has to show it, every output is made from the image's
    // own pixels. An image shown at its own size keeps it, however small.
    const qreal least = f < 1 ? kOpenedImageLeastSide : 1;
    const qreal dw = std::max(qreal(roundHalfAway(iw * f)), least);
    const qreal dh = std::max(qreal(roundHalfAway(ih * f)), least);
    if (!std::isfinite(dw) || !std::isfinite(dh) || dw > sw || dh > sh)
        return std::nullopt;
    const qreal x = qreal(roundHalfAway((sw - dw) / 2));
    // Centred, then raised 30 points: the 648-point height above gives 126 + 30 = 156.
    const qreal y = qreal(roundHalfAway((sh - dh) / 2 + 30));
    return OpenedImageLayout{*canvas, QRectF(x, y, dw, dh)};
}

QImage makeOpenedImageCanvas(const QImage &image, const OpenedImageLayout &layout, qreal s)
{
    QImage canvas(layout.canvas, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull() || image.isNull())
        return {};
    // The canvas carries the image's own colour space, because QPainter writes the pixel values
    // without converting them.
    canvas.setColorSpace(image.colorSpace().isValid() ? image.colorSpace()
                                                      : QColorSpace(QColorSpace::SRgb));
    canvas.fill(openedImageBackdrop());
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF &r = layout.imageRect;
    // The layout is y-up; the canvas's pixel rows run from the top.
    const QRectF target(r.x() * s, canvas.height() - (r.y() + r.height()) * s, r.width() * s,
                        r.height() * s);
    p.drawImage(target, image);
    return canvas;
}

} // namespace vistrel

/*
 * Computes where the parts of a device frame lie, in points, with the origin at the frame's bottom
 * left and y growing upwards. shellFrame() picks one of three layouts, which build the frame
 * around the image without scaling it; the functions at the end derive buttons, cameras and other
 * details from the filled ShellFrame. Padding, canvas and pixel size are separate steps, each
 * taking the result of the one before.
 */
#include "shell/ShellGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vistrel {

namespace {

struct Handheld {
    qreal aspect;       // r: long side / short side of the screen
    qreal band;         // E: the camera band, a fraction of the short side
    qreal bezelFactor;  // b = bezelFactor · s
    qreal cornerFactor; // screen corner radius = cornerFactor · s
};

constexpr Handheld kIphone{13.0 / 6.0, 0.13, 0.045, 0.13};
constexpr Handheld kIpad{1.43, 0.0, 0.05, 0.04};

void windowFrame(ShellFrame &f, qreal w, qreal h, qreal bar)
{
    f.barHeight = bar;
    f.size = QSizeF(w, h + bar);
    f.image = QRectF(0, 0, w, h);
    f.bar = QRectF(0, h, w, bar);
    f.barMiddle = h + bar / 2;
}

void laptopFrame(ShellFrame &f, qreal w, qreal h)
{
    // For an image 1000 points wide the bezel is 28, the lid 1056 wide, and the base 44.35 high
    // and 1224.96 wide. The lid leaves one bezel below the image and 1.4 above it, where the
    // camera sits.
    const qreal bezel = std::max(0.028 * w, 10.0);
    const qreal base = std::max(0.042 * (w + 2 * bezel), 10.0);
    f.bezel = bezel;
    f.base = base;
    f.size = QSizeF(1.16 * (w + 2 * bezel), base + h + 2.4 * bezel);
    f.image = QRectF((f.size.width() - w) / 2, base + bezel, w, h);
    f.lid = QRectF(f.image.x() - bezel, base, w + 2 * bezel, h + 2.4 * bezel);
}

void handheldFrame(ShellFrame &f, qreal w, qreal h, const Handheld &k)
{
    const qreal r = k.aspect, e = k.band;
    f.portrait = h >= w;
    qreal s, screenW, screenH;
    if (f.portrait) {
        // The smallest short side on which the unscaled image fits both ways. An iPhone frame for
        // 390x700 gets s = max(390, 343.7) = 390; the screen is 845 high, and its top 50.7 stay
        // free as the camera band.
        s = std::max(w, h / (r - e));
        screenW = s;
        screenH = r * s;
    } else {
        // In landscape the band is reserved at both ends, hence 2e.
        s = std::max(h, w / (r - 2 * e));
        screenW = r * s;
        screenH = s;
    }
    const qreal b = k.bezelFactor * s;
    f.shortSide = s;
    f.bezel = b;
    f.size = QSizeF(screenW + 2 * b, screenH + 2 * b);
    f.screen = QRectF(b, b, screenW, screenH);
    if (f.portrait) // centred across, touching the top of the area below the camera band
        f.image = QRectF(b + (s - w) / 2, b + (r - e) * s - h, w, h);
    else // centred both ways between the two end bands
        f.image = QRectF(b + e * s + ((r - 2 * e) * s - w) / 2, b + (s - h) / 2, w, h);
    f.screenRadius = k.cornerFactor * s;
    // Adding the bezel keeps the body's corner arcs concentric with the screen's.
    f.bodyRadius = b + f.screenRadius;
}

// The top edge of a rectangle in this y-up space (what QRectF calls its bottom).
qreal topEdge(const QRectF &r)
{
    return r.y() + r.height();
}

} // namespace

ShellFrame shellFrame(QSizeF imagePoints, ShellStyle style)
{
    ShellFrame f;
    f.style = style;
    const qreal w = imagePoints.width(), h = imagePoints.height();
    switch (style) {
    case ShellStyle::MacWindow:
        windowFrame(f, w, h, 28);
        break;
    case ShellStyle::Browser:
        windowFrame(f, w, h, 44);
        break;
    case ShellStyle::Macbook:
        laptopFrame(f, w, h);
        break;
    case ShellStyle::Iphone:
        handheldFrame(f, w, h, kIphone);
        break;
    case ShellStyle::Ipad:
        handheldFrame(f, w, h, kIpad);
        break;
    }
    return f;
}

qreal shellPadding(QSizeF frame, ShellBackground background)
{
    if (background == ShellBackground::Transparent)
        return 40;
    // The minimum of 48 applies up to a longer side of 600; at 1000 the padding is 80.
    return std::max(0.08 * std::max(frame.width(), frame.height()), 48.0);
}

QSizeF shellCanvas(QSizeF frame, qreal padding)
{
    return QSizeF(frame.width() + 2 * padding, frame.height() + 2 * padding);
}

std::optional<QSize> shellCanvasPixels(QSizeF canvas, qreal scale)
{
    const qreal w = std::round(canvas.width() * scale);
    const qreal h = std::round(canvas.height() * scale);
    // A bitmap needs a positive size whose rows and total byte count fit in an int.
    constexpr qreal limit = std::numeric_limits<int>::max();
    // Checked in floating point, before the casts, because an int product could overflow. A
    // 23170x23170 canvas passes at 2147395600 bytes; 23171x23171 does not.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w * 4 > limit ||
        w * h * 4 > limit)
        return std::nullopt;
    return QSize(int(w), int(h));
}

QRectF browserAddressField(const ShellFrame &f)
{
    const qreal width = std::min(f.size.width() / 2, 520.0);
    return QRectF((f.size.width() - width) / 2, f.barMiddle - 12, width, 24);
}

QRectF phoneIsland(const ShellFrame &f)
{
    // The island ends 0.115m in from the screen's edge, inside the iPhone's 0.13m camera band, so
    // it stays clear of the image.
    const qreal m = f.shortSide;
    if (f.portrait)
        return QRectF(f.screen.center().x() - 0.15 * m, topEdge(f.screen) - 0.03 * m - 0.085 * m,
                      0.3 * m, 0.085 * m);
    return QRectF(f.screen.left() + 0.03 * m, f.screen.center().y() - 0.15 * m, 0.085 * m, 0.3 * m);
}

QPointF tabletCamera(const ShellFrame &f)
{
    if (f.screen.height() >= f.screen.width())
        return QPointF(f.screen.center().x(), topEdge(f.screen) + f.bezel / 2);
    return QPointF(f.bezel / 2, f.screen.center().y());
}

QPointF laptopCamera(const ShellFrame &f)
{
    // Halfway up the strip of 1.4 bezels above the image.
    return QPointF(f.lid.center().x(), topEdge(f.lid) - 0.7 * f.bezel);
}

QRectF windowButton(const ShellFrame &f, int index)
{
    return QRectF(8 + 20 * index, f.barMiddle - 6, 12, 12);
}

} // namespace vistrel

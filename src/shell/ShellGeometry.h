#pragma once

#include "shell/ShellStyle.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace vistrel {

// Where everything of one frame goes, in points with y up and the origin at the frame's
// bottom-left corner (the device or window outline, before the backdrop's padding).
struct ShellFrame {
    ShellStyle style = ShellStyle::MacWindow;
    QSizeF size;  // W × H
    QRectF image; // the image at its natural size

    // Mac window and browser: the title bar across the top.
    qreal barHeight = 0;
    QRectF bar;
    qreal barMiddle = 0; // ym

    // MacBook: bezel f, base height c and the lid standing on the base.
    qreal bezel = 0; // f for the MacBook, b for the phone and tablet
    qreal base = 0;
    QRectF lid;

    // iPhone and iPad.
    QRectF screen;
    qreal shortSide = 0; // s (= m), the screen's shorter side
    qreal screenRadius = 0;
    qreal bodyRadius = 0;
    bool portrait = true;
};

ShellFrame shellFrame(QSizeF imagePoints, ShellStyle style);

// The room around the frame: 40 points on the transparent backdrop, else 8 % of the
// frame's longer side but at least 48.
qreal shellPadding(QSizeF frame, ShellBackground background);

// The whole canvas in points.
QSizeF shellCanvas(QSizeF frame, qreal padding);

// The canvas in pixels, each side rounded to the nearest integer (halves away from zero);
// nothing when that is not a finite size that a bitmap can have.
std::optional<QSize> shellCanvasPixels(QSizeF canvas, qreal scale);

// Details of the frame styles, in frame coordinates.
QRectF browserAddressField(const ShellFrame &frame);
QRectF phoneIsland(const ShellFrame &frame);             // iPhone
QPointF tabletCamera(const ShellFrame &frame);           // iPad: the camera dot's centre
QPointF laptopCamera(const ShellFrame &frame);           // MacBook: the camera dot's centre
QRectF windowButton(const ShellFrame &frame, int index); // the three title-bar circles

} // namespace vistrel

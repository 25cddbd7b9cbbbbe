#pragma once

#include <QPoint>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <optional>

namespace vistrel::longshot {

// Window placement around the captured region. Every rectangle is in one y-up space of
// global points (origin bottom left); `region` is the region, `visible` the visible part of
// its screen.

constexpr QSizeF kToolbarSize{461, 52};
constexpr qreal kPreviewWidth = 220;

// The toolbar: right-aligned with the region 8 points below it; where there is no room
// below, 8 points above it; only where neither fits, inside the region above its bottom
// edge. Always at least 4 points inside the visible frame horizontally.
QRectF toolbarFrame(const QRectF &region, const QRectF &visible,
                    qreal width = kToolbarSize.width());

// The preview: 55 % of the region's height (140 … 300 points), beside the region on the
// right where 236 points are free, else on the left, else inside its bottom-right corner,
// there 8 points above the toolbar where the toolbar is in that corner too; never below
// the visible frame.
QRectF previewFrame(const QRectF &region, const QRectF &visible, const QRectF &toolbar = {});

// The failure box centred in the frame window (W × H): the font size and the box and label
// frames (origin bottom left of the frame window) for a label of the given fitted size at
// that font size, computed by the caller through `measure`.
struct FailLayout {
    qreal fontSize = 13;
    QRectF box;   // in the frame window
    QRectF label; // in the box
};
qreal failFontSize(qreal frameWidth);
FailLayout failLayout(QSizeF frame, QSizeF labelSize, qreal fontSize);

// Automatic scrolling. Steps are measured in nominal pixels: one wheel click counts as
// kPixelsPerClick of them, and the calibration learns how many real pixels that is for
// the application under the pointer.
constexpr double kInitialStep = 20;
constexpr double kPixelsPerClick = 40;

// The clicks posted for a signed step (at least one click, in the step's direction; none
// for 0).
int clicksFor(double step);
// What a step of that many clicks counts as.
inline int nominalStep(int clicks)
{
    return int(clicks * kPixelsPerClick);
}

// The new step after `appended` rows followed a posted step of `lastStep`, for a region
// `length` points long at `scale` pixels per point; absent when the step stays.
std::optional<double> calibratedStep(int appended, int lastStep, qreal length, qreal scale);

// Where the pointer turns the synthetic wheel: a point of the region (Qt's global points)
// that nothing in `covered` (our own windows) covers: the region's centre when it is free,
// else the centre of the largest free rectangle; absent when our windows cover it all.
std::optional<QPoint> freePoint(const QRect &region, const QRegion &covered);

// Rounds halves away from zero.
int roundHalfAway(double value);

struct Overshoot {
    int backStep = 0;    // the signed step that scrolls back
    double autoStep = 0; // the step afterwards
};
Overshoot overshootCorrection(double autoStep, int scrollSign);

} // namespace vistrel::longshot

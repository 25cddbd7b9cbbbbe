#pragma once

#include "core/Prefs.h"
#include "overlay/CaptureTypes.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace vistrel {

// One display of a capture as the presentation sees it.
struct DisplayInfo {
    QRectF frame;    // global points, origin bottom left of the primary display
    qreal scale = 1; // screenshot pixels per point
    quint32 displayID = 0;
};

struct PresentationInput {
    QList<DisplayInfo> displays; // in screen order
    QPointF mouse;               // global points, origin bottom left
    Preselect preselect;
    std::optional<LastRegion> lastRegion;
    qint64 presetWidth = 400; // pixels, for the fixed-size preselection
    qint64 presetHeight = 300;
};

// The initial selection of every display (view points, clipped and made integral) and the
// display that takes the keyboard: the last, in screen order, that holds the pointer or
// received a rectangle or last-region preselection; else the first.
struct PresentationPlan {
    QList<std::optional<QRectF>> selections;
    int focus = -1; // -1 only without displays
};

PresentationPlan planPresentation(const PresentationInput &in);

// A canvas of a display's size in pixels (points × scale, truncated); nothing when the
// product is not a usable integer size.
std::optional<QSize> canvasPixels(QSizeF points, qreal scale);

// The colour a blank board starts with.
QColor boardFill(Board board);
// A blank board for a display; null when it cannot be made (or for the screen board).
QImage makeBoardCanvas(Board board, QSizeF points, qreal scale);

// Where an opened image goes on a display's canvas: its own point size at most, 5 % of the
// width free on each side, 140 points of the height free, 30 points above the centre. A side
// that fitting would make thinner than kOpenedImageLeastSide points is drawn that thick.
constexpr qreal kOpenedImageLeastSide = 8;
struct OpenedImageLayout {
    QSize canvas;     // pixels
    QRectF imageRect; // display points, origin bottom left
};
std::optional<OpenedImageLayout> openedImageLayout(QSizeF display, qreal scale, QSize imagePixels);
// The dark colour around an opened image.
QColor openedImageBackdrop();
// The canvas with the image drawn on a dark background; null when it cannot be made.
QImage makeOpenedImageCanvas(const QImage &image, const OpenedImageLayout &layout, qreal scale);

} // namespace vistrel

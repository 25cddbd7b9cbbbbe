#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace vistrel {

// Where the overlay's three bars go around a selection (overlay points, origin bottom
// left). The toolbar sits right-aligned under the selection, else over it, else inside it
// at its bottom; the options bar follows the toolbar on its far side from the selection;
// the top bar sits left-aligned just over the selection, else inside it at its top.
struct BarInputs {
    QSizeF bounds;
    QRectF selection;
    QSizeF toolbar;
    std::optional<QSizeF> optionsBar; // when shown
    QSizeF topBar;
    qreal topInset = 0; // what the desktop keeps at the top of the display (a panel)
};

struct BarPlacement {
    QPointF toolbar;
    std::optional<QPointF> optionsBar;
    bool optionsBelow = true; // the options bar lies under the toolbar
    QPointF topBar;
};

BarPlacement placeBars(const BarInputs &in);

} // namespace vistrel

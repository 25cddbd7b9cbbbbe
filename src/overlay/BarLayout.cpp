/*
 * Places the toolbar first, then the options bar and the top bar, which both depend on the
 * toolbar's position. Since y grows upwards, minY is the selection's bottom edge and each result
 * is a bar's bottom-left corner.
 */
#include "overlay/BarLayout.h"

#include "overlay/OverlayGeometry.h"

#include <algorithm>

namespace vistrel {

using namespace overlay;

BarPlacement placeBars(const BarInputs &in)
{
    BarPlacement out;
    const QRectF &s = in.selection;
    const QSizeF &t = in.toolbar;
    const qreal width = in.bounds.width();
    const qreal height = in.bounds.height();

    const qreal x = std::max(std::min(width - t.width() - 4, maxX(s) - t.width()), 4.0);
    const qreal extra = in.optionsBar ? in.optionsBar->height() + 6 : 0;
    const qreal top = height - std::max(in.topInset, 0.0) - 4;
    const qreal below = minY(s) - t.height() - 8;
    qreal y;
    // With the selection's bottom at 100, a toolbar 40 high and an options bar 30 high, below is
    // 52 and extra 36; 16 is left, so the toolbar goes at 52 and the options bar at 16.
    if (below - extra >= 4) {
        y = std::min(std::max(below, extra + 4), top - t.height());
        out.optionsBelow = true;
    } else if (top >= t.height() + (maxY(s) + 8) + extra) {
        y = std::min(std::max(4.0, maxY(s) + 8), top - t.height() - extra);
        out.optionsBelow = false;
    } else {
        y = std::min(std::max(minY(s) + 8 + extra, extra + 4), top - t.height());
        out.optionsBelow = true;
    }
    out.toolbar = {x, y};

    if (in.optionsBar) {
        const QSizeF &o = *in.optionsBar;
        const qreal ox = std::max(std::min(width - o.width() - 4, x + t.width() - o.width()), 4.0);
        const qreal oy = out.optionsBelow ? y - o.height() - 6 : y + t.height() + 6;
        out.optionsBar = QPointF(ox, oy);
    }

    const QSizeF &p = in.topBar;
    const qreal px = std::min(width - p.width() - 4, std::max(minX(s), 4.0));
    qreal py = maxY(s) + 6;
    const QRectF toolbarFrame(out.toolbar, t);
    // A toolbar placed over the selection can already occupy this spot.
    if (py + p.height() > height - 2 ||
        QRectF(px, py, p.width(), p.height()).intersects(toolbarFrame))
        py = maxY(s) - p.height() - 6;
    out.topBar = {px, py};
    return out;
}

} // namespace vistrel

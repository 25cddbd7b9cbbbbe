/*
 * Answers what one overlay should look like from its editing state: which rectangle is lit, how it
 * is outlined, whether the bars may show and which pointer shape fits. Phase, passive flag, tool
 * and pointer position decide, and the queries change nothing. shownRect() feeds holeLook(), so
 * the outline follows the lit rectangle.
 */
#include "overlay/OverlayState.h"

#include "overlay/OverlayGeometry.h"
#include "overlay/SessionServices.h"

#include <QLatin1String>

#include <algorithm>

namespace vistrel {

using namespace overlay;

OverlayState OverlayState::fromPrefs(QSizeF bounds, qreal scale, QList<QRectF> windowRects)
{
    return initial(bounds, scale, std::move(windowRects), SessionPrefs::read());
}

// Fields not set here keep their defaults, so a new overlay is idle, with no selection and no
// tool.
OverlayState OverlayState::initial(QSizeF bounds, qreal scale, QList<QRectF> windowRects,
                                   const SessionPrefs &prefs)
{
    OverlayState s;
    s.bounds = bounds;
    s.scale = scale;
    s.windowRects = std::move(windowRects);
    s.colorIndex = prefs.colorIndex;
    s.sizeIndex = prefs.sizeIndex;
    s.textStyle = prefs.textStyle;
    s.textFont = prefs.textFont;
    s.textSizeIndex = prefs.textSizeIndex;
    s.corner = prefs.cornerRadius;
    s.shadowOn = prefs.shadow;
    s.shapeTool = prefs.shapeTool;
    return s;
}

bool OverlayState::insideSelection(QPointF p) const
{
    return selection && containsPoint(*selection, p);
}

std::optional<QRectF> OverlayState::shownRect() const
{
    switch (phase.kind) {
    case Phase::Kind::creating:
        return rectBetween(phase.point, mouse);
    // A press shows the same as idle, so the highlighted window stays lit until the press turns
    // into a drag.
    case Phase::Kind::pressing:
    case Phase::Kind::idle:
        if (passive)
            return std::nullopt;
        return hoverRect;
    default:
        return selection;
    }
}

std::optional<HoleLook> OverlayState::holeLook() const
{
    const std::optional<QRectF> shown = shownRect();
    // A drag whose pointer is still level with its start point on either axis has no area, and so
    // no hole.
    if (!shown || shown->width() <= 0 || shown->height() <= 0)
        return std::nullopt;
    const QRectF &r = *shown;
    const bool selectionStyle = !phase.is(Phase::Kind::idle) && !phase.is(Phase::Kind::pressing);
    HoleLook look;
    look.rect = r;
    if (selectionStyle) {
        // At most half the shorter side: a corner of 40 on a 100 × 50 selection gives 25.
        look.cornerRadius = std::max(0.0, std::min(corner, std::min(r.width(), r.height()) / 2));
        look.borderWidth = 1.5;
        // Half the line width outwards, so the 1.5 point line runs just outside the selection and
        // covers none of it.
        look.borderRect = r.adjusted(-0.75, -0.75, 0.75, 0.75);
    } else {
        look.cornerRadius = 0;
        look.borderWidth = 3;
        // Half the line width inwards: the 3 point line stays within the hovered window, even one
        // that fills the display.
        look.borderRect = r.adjusted(1.5, 1.5, -1.5, -1.5);
    }
    look.handles = selectionStyle && tool == Tool::none && phase.is(Phase::Kind::selected);
    return look;
}

bool OverlayState::barsWanted() const
{
    return selection && (phase.is(Phase::Kind::drawing) || phase.is(Phase::Kind::draggingAnno) ||
                         phase.is(Phase::Kind::selected));
}

OverlayCursor OverlayState::cursor(bool typing) const
{
    if (typing)
        return OverlayCursor::unchanged;
    if (passive)
        return OverlayCursor::arrow;
    if (!selection || !phase.is(Phase::Kind::selected))
        return OverlayCursor::crosshair;
    if (tool == Tool::none) {
        if (const std::optional<int> h = handleAt(selection, mouse)) {
            // 1 and 5 are the bottom and top middles, 3 and 7 the right and left ones; the corners
            // keep the crosshair.
            switch (*h) {
            case 1:
            case 5:
                return OverlayCursor::resizeUpDown;
            case 3:
            case 7:
                return OverlayCursor::resizeLeftRight;
            default:
                return OverlayCursor::crosshair;
            }
        }
        return insideSelection(mouse) ? OverlayCursor::openHand : OverlayCursor::arrow;
    }
    if (!insideSelection(mouse))
        return OverlayCursor::arrow;
    if (tool == Tool::text) {
        const QList<AnnotationRef> &list = log.annotations();
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            if ((*it)->tool == Tool::text && containsPoint((*it)->hitBox(), mouse))
                return OverlayCursor::openHand;
        }
        return OverlayCursor::iBeam;
    }
    return OverlayCursor::crosshair;
}

// Only indices that would be hard to see are replaced: 7 stays 7 on the whiteboard but becomes 6
// on the blackboard.
qint64 boardColorIndex(Board board, qint64 colorIndex)
{
    switch (board) {
    case Board::whiteboard:
        return colorIndex == 6 || colorIndex == 1 ? 7 : colorIndex;
    case Board::blackboard:
        return colorIndex == 3 || colorIndex == 4 || colorIndex == 7 ? 6 : colorIndex;
    case Board::screen:
        break;
    }
    return colorIndex;
}

} // namespace vistrel

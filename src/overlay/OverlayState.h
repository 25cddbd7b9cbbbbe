#pragma once

#include "annotate/Annotation.h"
#include "overlay/AnnotationLog.h"
#include "overlay/CaptureTypes.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace vistrel {

struct SessionPrefs;

// Where one overlay's interaction stands.
struct Phase {
    enum class Kind {
        idle,         // no region yet: hovering highlights windows
        pressing,     // the button went down while idle; not a drag yet
        creating,     // a new region is dragged out from `point`
        moving,       // the selection follows the pointer; `point` is the last position
        resizing,     // `handle` is dragged; `orig` is the selection when it began
        drawing,      // `annotation` is being drawn
        draggingAnno, // `annotation` (a text or badge) is dragged; `point` is the last position
        selected,     // a region is fixed: tools and bars are live
        erasing,      // the eraser is held down
    };

    Kind kind = Kind::idle;
    QPointF point;
    int handle = -1;
    QRectF orig;
    AnnotationRef annotation;

    static Phase idle() { return {}; }
    static Phase selected() { return {Kind::selected, {}, -1, {}, {}}; }
    static Phase erasing() { return {Kind::erasing, {}, -1, {}, {}}; }
    static Phase pressing(QPointF start) { return {Kind::pressing, start, -1, {}, {}}; }
    static Phase creating(QPointF start) { return {Kind::creating, start, -1, {}, {}}; }
    static Phase moving(QPointF last) { return {Kind::moving, last, -1, {}, {}}; }
    static Phase resizing(int handle, const QRectF &orig)
    {
        return {Kind::resizing, {}, handle, orig, {}};
    }
    static Phase drawing(const AnnotationRef &a) { return {Kind::drawing, {}, -1, {}, a}; }
    static Phase draggingAnno(const AnnotationRef &a, QPointF last)
    {
        return {Kind::draggingAnno, last, -1, {}, a};
    }

    bool is(Kind k) const { return kind == k; }
};

// How the hole in the dimmed screen is outlined.
struct HoleLook {
    QRectF rect;        // the undimmed area
    qreal cornerRadius; // of the hole (the border stays a plain rectangle)
    qreal borderWidth;  // of the border line
    QRectF borderRect;  // the rectangle the border strokes
    bool handles;       // the eight resize handles are shown
    bool operator==(const HoleLook &) const = default;
};

// The pointer shapes of the overlay.
enum class OverlayCursor {
    unchanged, // text is being typed: leave it
    arrow,
    crosshair,
    openHand,
    closedHand,
    resizeUpDown,
    resizeLeftRight,
    iBeam,
};

// The editing state of one display's overlay, without any widget: what the view draws and
// what its phase machine works on. Points are the display's overlay points (origin bottom
// left).
struct OverlayState {
    QSizeF bounds;             // the display's size in points
    qreal scale = 1;           // screenshot pixels per point
    QList<QRectF> windowRects; // other programs' windows on this display, front to back

    Phase phase;
    std::optional<QRectF> selection;
    std::optional<QRectF> hoverRect;
    QPointF mouse;
    bool passive = false;

    AnnotationLog log;
    AnnotationRef liveAnno; // drawn by the live view instead of the annotation view
    AnnotationRef editAnno; // the text annotation being typed

    Tool tool = Tool::none;
    Tool shapeTool = Tool::rect;
    qint64 colorIndex = 0;
    qint64 sizeIndex = 1;
    TextStyle textStyle = TextStyle::bold;
    qint64 textFont = 0;
    qint64 textSizeIndex = 0;
    qreal corner = 0;
    bool shadowOn = false;
    bool aiMode = false;

    std::optional<qint64> lastOptionDownMs; // time of the last Alt press, for the double tap
    QList<int> multi;                       // windows picked with Shift-click
    bool multiDesktop = false;

    // The settings of a new overlay, read from the preferences.
    static OverlayState fromPrefs(QSizeF bounds, qreal scale, QList<QRectF> windowRects);
    // The settings of a new overlay, taken from its session's preferences snapshot.
    static OverlayState initial(QSizeF bounds, qreal scale, QList<QRectF> windowRects,
                                const SessionPrefs &prefs);

    bool isIdle() const { return phase.is(Phase::Kind::idle); }
    QRectF boundsRect() const { return {QPointF(0, 0), bounds}; }
    bool insideSelection(QPointF p) const;

    // The rectangle shown for the phase: the one being dragged out, the hovered window
    // while idle or pressing (none on a passive display), else the selection.
    std::optional<QRectF> shownRect() const;
    // The hole's outline for the phase, or none when nothing is shown.
    std::optional<HoleLook> holeLook() const;
    // Whether the bars may show (the session's intent is checked by the caller).
    bool barsWanted() const;
    // The pointer shape for the state; `typing` while an editor field takes the keys.
    OverlayCursor cursor(bool typing) const;
};

// The colour index a board starts with: marks stay visible on a white or dark canvas.
qint64 boardColorIndex(Board board, qint64 colorIndex);

} // namespace vistrel

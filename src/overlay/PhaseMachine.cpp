/*
 * Turns the pointer and key events of one overlay view into changes of an OverlayState and calls
 * to its host. The phase held in the state decides what an event means: a press picks the phase,
 * drags update the selection or annotation it carries, and the release settles on selected or
 * idle. An annotation enters the log at the press, so later drags edit an entry that is already
 * there. Coordinates are y-up. Finishing and intent calls may end the session, so the release asks
 * for it again before touching the controls.
 */
#include "overlay/PhaseMachine.h"

#include "annotate/Fonts.h"
#include "annotate/TextRender.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "overlay/OverlayGeometry.h"

#include <cmath>

namespace vistrel {

using namespace overlay;
using Kind = Phase::Kind;

namespace {

// An entry of a palette table; an index outside it takes the nearest end.
qreal tableValue(const QList<qreal> &table, qint64 index)
{
    // Clamping to 0..size-1 needs at least one entry, so an empty table gives 1. With four
    // entries, index 9 reads entry 3 and index -2 reads entry 0.
    if (table.isEmpty())
        return 1;
    return table[qsizetype(std::clamp<qint64>(index, 0, table.size() - 1))];
}

// Tools whose annotation is just a start and an end point. mouseUp() uses this to drop one that
// was barely drawn, while a dot of the pen or the mosaic stays.
bool isShapeLike(Tool tool)
{
    return tool == Tool::rect || tool == Tool::ellipse || tool == Tool::arrow ||
           tool == Tool::line || tool == Tool::diamond;
}

} // namespace

QColor PhaseMachine::currentColor() const
{
    const QList<QColor> &colors = Palette::colors();
    if (colors.isEmpty())
        return Qt::red;
    return colors[qsizetype(std::clamp<qint64>(s_.colorIndex, 0, colors.size() - 1))];
}

void PhaseMachine::updateHover()
{
    // A hover exists only in an idle view that is not passive; any other state clears it, so this
    // can be called after any phase change. Nothing is drawn here: the callers refresh.
    if (s_.isIdle() && !s_.passive)
        s_.hoverRect = windowAt(s_.windowRects, s_.mouse);
    else
        s_.hoverRect.reset();
}

void PhaseMachine::setPassive(bool passive)
{
    if (passive) {
        // A view with a selection keeps both it and its phase while passive. Without one, a press
        // under way is dropped back to idle.
        s_.passive = true;
        s_.hoverRect.reset();
        if (!s_.selection)
            s_.phase = Phase::idle();
    } else {
        s_.passive = false;
        // The stored position may be old after a passive spell, so it is read again before the
        // hover is worked out from it.
        s_.mouse = host_.pointerPosition();
        updateHover();
    }
    host_.refresh();
    host_.updateAux();
}

void PhaseMachine::preselect(const QRectF &rect)
{
    s_.selection = clippedIntegral(rect, s_.bounds);
    // Set directly and not through enterSelected(), so a preselected region shows the controls and
    // does not start the session's intent.
    s_.phase = Phase::selected();
    host_.layoutControls();
    host_.refresh();
    host_.updateAux();
}

void PhaseMachine::captureHoveredWindow()
{
    const QRectF r = windowAt(s_.windowRects, s_.mouse).value_or(s_.boundsRect());
    s_.selection = integralRect(r);
    s_.phase = Phase::selected();
    host_.doneAction();
}

void PhaseMachine::pointerMoved(QPointF p)
{
    // A passive view takes over as soon as the pointer moves on it, but only while every view is
    // idle; work begun in another view keeps the focus there.
    if (s_.passive && host_.hasSession() && host_.sessionIdle())
        host_.takeFocus();
    const std::optional<QRectF> oldHover = s_.hoverRect;
    s_.mouse = p;
    if (s_.isIdle())
        updateHover();
    host_.updateCursor();
    // Moving about inside one window leaves the hover equal, and the full redraw is skipped. The
    // magnifier follows the pointer on every move.
    if (s_.hoverRect != oldHover)
        host_.refresh();
    host_.updateAux();
}

void PhaseMachine::pointerExited()
{
    // Outside idle the pointer may leave in the middle of a drag, which must keep its state and
    // its magnifier.
    if (!s_.isIdle())
        return;
    if (s_.hoverRect) {
        s_.hoverRect.reset();
        host_.refresh();
    }
    host_.hideAux();
}

void PhaseMachine::mouseDown(QPointF p, int clickCount, bool shift)
{
    if (s_.passive) {
        if (!host_.hasSession() || !host_.sessionIdle())
            return;
        host_.takeFocus();
    }
    s_.mouse = p;
    host_.makeKey();

    switch (s_.phase.kind) {
    case Kind::idle:
        // Shift-click picks windows without leaving idle. The first rectangle in list order that
        // contains the point wins and its index is toggled in multi; new picks go to the end, so
        // the list keeps the order of picking. A click on no window toggles multiDesktop instead.
        if (shift) {
            int picked = -1;
            for (int i = 0; i < s_.windowRects.size(); ++i) {
                if (containsPoint(s_.windowRects[i], p)) {
                    picked = i;
                    break;
                }
            }
            if (picked < 0)
                s_.multiDesktop = !s_.multiDesktop;
            else if (s_.multi.contains(picked))
                s_.multi.removeOne(picked);
            else
                s_.multi.append(picked);
            host_.refreshMulti();
            return;
        }
        // The press decides nothing yet: a release takes the hovered window, and a drag of more
        // than 3 points starts a free region from this same point.
        updateHover();
        s_.phase = Phase::pressing(p);
        break;
    case Kind::selected:
        if (!s_.selection)
            return;
        if (s_.tool == Tool::none) {
            const bool inside = s_.insideSelection(p);
            // Tested before the handles, so a double click inside the region but close to a handle
            // finishes the capture and does not start a resize.
            if (clickCount == 2 && inside) {
                host_.doneAction();
                return;
            }
            if (const std::optional<int> h = handleAt(s_.selection, p)) {
                s_.phase = Phase::resizing(*h, *s_.selection);
                host_.layoutControls();
            } else if (inside) {
                s_.phase = Phase::moving(p);
                host_.setClosedHandCursor();
                host_.layoutControls();
            } else if (s_.log.isEmpty()) {
                s_.selection.reset();
                s_.phase = Phase::creating(p);
                host_.layoutControls();
            }
        } else if (s_.insideSelection(p)) {
            beginAnnotation(p, clickCount);
        } else {
            host_.commitText();
        }
        break;
    default:
        break;
    }
    // For these two phases beginAnnotation() has already asked for the redraw it needs.
    if (!s_.phase.is(Kind::drawing) && !s_.phase.is(Kind::draggingAnno))
        host_.refresh();
    host_.updateAux();
}

void PhaseMachine::beginAnnotation(QPointF p, int clickCount)
{
    // Done ahead of every branch, so even a press that merely drags an existing badge gives up the
    // undone steps.
    s_.log.clearRedo();

    if (s_.tool == Tool::eraser) {
        host_.commitText();
        // Opens one erase step that mouseUp() closes with endErase(); the erasing of the whole
        // drag falls between the two.
        s_.log.beginErase();
        s_.phase = Phase::erasing();
        erase(p);
        return;
    }

    // Searched from the newest back, so where two overlap the one added last is taken. Only texts
    // and numbers can be grabbed; a press on a shape or stroke starts a new annotation over it.
    const QList<AnnotationRef> &list = s_.log.annotations();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        const AnnotationRef m = *it;
        if (m->tool != Tool::text && m->tool != Tool::number)
            continue;
        if (!containsPoint(m->hitBox(), p))
            continue;
        if (m->tool == Tool::text && clickCount == 2 &&
            (s_.tool == Tool::text || s_.tool == Tool::number)) {
            host_.commitText();
            host_.startEditing(m);
            return;
        }
        // A text open in the editor stays open while it is dragged. Anything else first commits
        // the open text, then becomes the live annotation for the length of the drag.
        if (m != s_.editAnno) {
            host_.commitText();
            s_.liveAnno = m;
            host_.refresh();
            host_.updateLive();
        }
        s_.phase = Phase::draggingAnno(m, p);
        return;
    }

    // A press away from an open text just closes it and adds nothing. The number tool goes on, so
    // badges can be placed one after another although each may open a text.
    if (s_.editAnno) {
        host_.commitText();
        if (s_.tool != Tool::number)
            return;
    }

    qreal width;
    if (s_.tool == Tool::number)
        width = tableValue(Palette::numberRadius(), s_.sizeIndex);
    else if (s_.tool == Tool::mosaic)
        width = tableValue(Palette::mosaicWidths(), s_.sizeIndex);
    else
        width = tableValue(Palette::lineWidths(), s_.sizeIndex);
    const AnnotationRef a = Annotation::make(s_.tool, currentColor(), width);

    if (s_.tool == Tool::number) {
        addNumber(a, p);
        return;
    }

    if (s_.tool == Tool::text) {
        // Checked before the append, so no text that cannot be typed into is left in the log.
        if (!host_.canEditText())
            return;
        a->style = s_.textStyle;
        a->fontIndex = s_.textFont;
        a->fontSize = tableValue(Palette::textSizes(), s_.textSizeIndex);
        const qreal pad = TextRender::padding(a->style, a->fontSize);
        // Moves the anchor left by the padding and up by 0.7 of the font size plus the padding, so
        // the pointer lands within the first line. With size 20 and padding 4, a press at (100,
        // 50) gives (96, 68).
        a->points = {QPointF(p.x() - pad, p.y() + 0.7 * a->fontSize + pad)};
        s_.log.append(a);
        host_.startEditing(a);
        host_.updateUndoButtons();
        return;
    }

    // Pen and mosaic collect a path that grows with each drag; the other tools hold two points,
    // equal at first, and the second is replaced while dragging.
    if (s_.tool == Tool::pen || s_.tool == Tool::mosaic)
        a->points = {p};
    else
        a->points = {p, p};
    a->sketch = Prefs::sketch() && isSketchable(s_.tool);
    a->arrowHead = arrowHeadOrDefault(Prefs::arrowHead());
    if (s_.tool == Tool::rect || s_.tool == Tool::ellipse || s_.tool == Tool::diamond)
        a->fill = Prefs::fill();
    if (isSketchable(s_.tool))
        a->opacity = Prefs::opacity();
    s_.log.append(a);
    s_.phase = Phase::drawing(a);
    s_.liveAnno = a;
    host_.refresh();
    host_.updateLive();
}

void PhaseMachine::addNumber(const AnnotationRef &a, QPointF p)
{
    // Counted from the log, so after an undo the number is given again: with two badges present
    // the next is 3.
    a->number = 1 + s_.log.numberCount();
    a->numberStyle = numberStyleOrDefault(Prefs::numberStyle());
    a->points = {p};
    s_.log.append(a);
    host_.refresh();
    host_.updateUndoButtons();
    if (!Prefs::numberText() || !host_.canEditText())
        return;

    // A text beside the badge, opened for typing, vertically centred on it.
    const AnnotationRef t = Annotation::make(Tool::text, a->color, 2);
    t->style = TextStyle::whiteStroke;
    // Stays at 0 when no font matches. The wanted name goes through L() because it is compared
    // with the names in the font list.
    t->fontIndex = 0;
    const QList<FontChoice> &fonts = Fonts::all();
    const QString bold = L(QStringLiteral("思源黑体 粗体"));
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        if (fonts[i].name == bold) {
            t->fontIndex = i;
            break;
        }
    }
    t->fontSize = qreal(roundHalfAway(a->width * 1.35));
    const qreal h =
        TextRender::box(QStringLiteral("字"), t->font(), t->style, QPointF(0, 0)).height();
    // The gap is 6 points from the badge's edge; the glow style reaches further out and adds 0.6
    // of the radius. Radius 20 gives 18 with glow.
    const qreal dx = a->numberStyle == NumberStyle::glow ? a->width * 0.6 + 6 : 6;
    const qreal y0 = a->start().y() + (a->numberStyle == NumberStyle::pin ? a->width * 0.9 : 0);
    // The point is the text's top edge, so half the height is added: a centre at y 100 and a
    // height of 30 give 115. For a pin, the centre is first raised by 0.9 of the radius.
    t->points = {QPointF(a->start().x() + a->width + dx, y0 + h * 0.5)};
    s_.log.append(t);
    host_.startEditing(t);
}

void PhaseMachine::erase(QPointF p)
{
    if (s_.log.erase(p, 8)) {
        host_.refresh();
        host_.updateUndoButtons();
    }
}

void PhaseMachine::mouseDragged(QPointF p, bool shift)
{
    // The region and the magnifier use the clamped point. Moving, drawing and dragging use the raw
    // one, so their offsets stay true when the pointer leaves the view.
    const QPointF c = clampToBounds(p, s_.bounds);
    s_.mouse = c;

    switch (s_.phase.kind) {
    case Kind::idle:
    case Kind::selected:
    // Storing the pointer above is enough here: the region lies between the phase's start point
    // and s_.mouse.
    case Kind::creating:
        break;
    case Kind::erasing:
        erase(c);
        host_.updateAux();
        return;
    case Kind::pressing: {
        const QPointF start = s_.phase.point;
        // A shift of (2, 2) is about 2.8 points and still counts as a click; (3, 4) is 5 and
        // starts a region.
        if (std::hypot(p.x() - start.x(), p.y() - start.y()) > 3) {
            s_.hoverRect.reset();
            s_.phase = Phase::creating(start);
        }
        break;
    }
    case Kind::moving:
        if (s_.selection) {
            s_.selection = movedSelection(*s_.selection, p - s_.phase.point, s_.bounds);
            // The phase takes the new pointer position, so the next step adds only the movement
            // since this one.
            s_.phase = Phase::moving(p);
        }
        break;
    case Kind::resizing:
        // Worked out from the rectangle at the press and not from the current one, so steps do not
        // add up and a handle can be dragged across the opposite side and back.
        s_.selection = resizedSelection(s_.phase.orig, s_.phase.handle, c);
        break;
    case Kind::drawing: {
        const AnnotationRef a = s_.phase.annotation;
        const QPointF q = s_.selection ? clampToRect(p, *s_.selection) : p;
        if (a->tool == Tool::pen || a->tool == Tool::mosaic)
            a->points.append(q);
        else
            a->points = {a->start(), shift ? constrainedEnd(a->start(), q, a->tool) : q};
        host_.updateLive();
        host_.updateAux();
        return;
    }
    case Kind::draggingAnno: {
        const AnnotationRef a = s_.phase.annotation;
        a->offset(p - s_.phase.point);
        s_.phase = Phase::draggingAnno(a, p);
        if (a == s_.editAnno)
            host_.syncEditor();
        else
            host_.updateLive();
        host_.updateAux();
        return;
    }
    }
    host_.refresh();
    host_.updateAux();
}

void PhaseMachine::mouseUp()
{
    switch (s_.phase.kind) {
    case Kind::creating: {
        const QRectF r = rectBetween(s_.phase.point, s_.mouse);
        // Either side under 4 points discards the region: 50 × 3 goes back to idle.
        if (r.width() < 4 || r.height() < 4) {
            s_.phase = Phase::idle();
            updateHover();
        } else {
            s_.selection = integralRect(r);
            enterSelected();
            // An intent started by enterSelected() may have ended the session, and then the host
            // must not be asked for layout or redraws.
            if (!host_.hasSession())
                return;
        }
        break;
    }
    case Kind::pressing:
        s_.selection = integralRect(s_.hoverRect.value_or(s_.boundsRect()));
        s_.hoverRect.reset();
        enterSelected();
        if (!host_.hasSession())
            return;
        break;
    case Kind::moving:
    case Kind::resizing:
        if (s_.selection) {
            s_.selection = integralRect(*s_.selection);
            if (s_.selection->width() >= 2 && s_.selection->height() >= 2) {
                s_.phase = Phase::selected();
            } else {
                s_.selection.reset();
                s_.phase = Phase::idle();
            }
        } else {
            s_.phase = Phase::idle();
        }
        break;
    case Kind::drawing: {
        const AnnotationRef a = s_.phase.annotation;
        s_.phase = Phase::selected();
        const QPointF d = a->end() - a->start();
        // The shape was logged at the press, so a plain click has to take it out again.
        if (isShapeLike(a->tool) && std::hypot(d.x(), d.y()) < 3)
            s_.log.remove(a);
        if (s_.liveAnno) {
            s_.liveAnno.reset();
            host_.updateLive();
            host_.refresh();
        }
        host_.updateUndoButtons();
        host_.updateCursor();
        host_.updateAux();
        return;
    }
    case Kind::draggingAnno: {
        const AnnotationRef a = s_.phase.annotation;
        s_.phase = Phase::selected();
        if (a == s_.editAnno) {
            host_.refocusEditor();
        } else {
            // Cleared before the two calls, so the live view hides and the refresh draws the
            // annotation in its new place.
            s_.liveAnno.reset();
            host_.updateLive();
            host_.refresh();
        }
        host_.updateCursor();
        host_.updateAux();
        return;
    }
    case Kind::erasing:
        s_.phase = Phase::selected();
        s_.log.endErase();
        host_.updateUndoButtons();
        return;
    case Kind::idle:
    case Kind::selected:
        break;
    }
    host_.layoutControls();
    host_.updateCursor();
    host_.refresh();
    host_.updateAux();
}

void PhaseMachine::enterSelected()
{
    s_.phase = Phase::selected();
    const std::optional<CaptureIntent> intent = host_.intent();
    if (intent) {
        switch (*intent) {
        case CaptureIntent::ocr:
        case CaptureIntent::translate:
        case CaptureIntent::shell:
        case CaptureIntent::longShot:
        case CaptureIntent::record:
            // The action takes the region at once, so no bars are laid out. Other intents, or
            // none, show them.
            host_.intentAction(*intent);
            return;
        case CaptureIntent::normal:
        case CaptureIntent::windowUnderMouse:
            break;
        }
    }
    host_.layoutControls();
}

void PhaseMachine::rightMouseDown(QPointF p)
{
    // The first right click gives up the region with its drawings and tool and returns to
    // hovering. Without a region, or with a text being edited, it ends the session.
    if (s_.selection && !s_.editAnno) {
        s_.selection.reset();
        s_.log.clear();
        s_.phase = Phase::idle();
        s_.tool = Tool::none;
        host_.syncToolButtons();
        s_.mouse = p;
        updateHover();
        host_.layoutControls();
        host_.refresh();
        host_.updateAux();
        return;
    }
    host_.endSession();
}

void PhaseMachine::keyDown(const KeyPress &key)
{
    using Key = KeyPress::Key;
    switch (key.key) {
    case Key::enter:
        if (s_.selection)
            host_.doneAction();
        else if (!s_.multi.isEmpty())
            host_.multiDone();
        return;
    case Key::escape:
        host_.endSession();
        return;
    case Key::left:
    case Key::right:
    case Key::down:
    case Key::up: {
        // Arrows move a settled region only, not one being dragged or drawn on. With y up, the
        // down key subtracts: 1 point, or 10 with Shift.
        if (!s_.selection || !s_.phase.is(Kind::selected))
            return;
        const qreal step = key.shift ? 10 : 1;
        QPointF delta;
        if (key.key == Key::left)
            delta = {-step, 0};
        else if (key.key == Key::right)
            delta = {step, 0};
        else if (key.key == Key::down)
            delta = {0, -step};
        else
            delta = {0, step};
        s_.selection = movedSelection(*s_.selection, delta, s_.bounds);
        host_.layoutControls();
        host_.refresh();
        return;
    }
    case Key::other:
        break;
    }

    const QChar c = key.character;
    if (c == QLatin1Char('c')) {
        if (!key.command)
            host_.copyColor();
        else if (s_.selection)
            host_.doneAction();
    } else if (c == QLatin1Char('z') && key.command) {
        if (key.shift)
            redo();
        else
            undo();
    } else if (c == QLatin1Char('s') && key.command && s_.selection) {
        host_.saveAction();
    }
}

void PhaseMachine::altPressed(qint64 timeMs)
{
    // A finished pair clears the time, so a third press starts a new pair: presses at 0, 300 and
    // 600 ms save once, at 300. A gap of exactly 400 is too long.
    if (s_.lastOptionDownMs && timeMs - *s_.lastOptionDownMs < kDoubleAltMs) {
        s_.lastOptionDownMs.reset();
        host_.saveAndOpen();
    } else {
        s_.lastOptionDownMs = timeMs;
    }
}

void PhaseMachine::undo()
{
    // Settles the open text first, so the log steps back from a finished state and not under a
    // live editor.
    host_.commitText();
    if (s_.log.undo()) {
        host_.updateUndoButtons();
        host_.refresh();
    }
}

void PhaseMachine::redo()
{
    if (s_.log.redo()) {
        host_.updateUndoButtons();
        host_.refresh();
    }
}

} // namespace vistrel

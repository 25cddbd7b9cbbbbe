#pragma once

#include "overlay/CaptureTypes.h"
#include "overlay/OverlayState.h"

#include <QChar>
#include <QPointF>

#include <optional>

namespace vistrel {

// What the phase machine asks of the view it runs in: redraws, the session, the finishing
// actions and the text editor. The overlay view implements it; tests record the calls.
class OverlayHost {
public:
    virtual ~OverlayHost() = default;

    // Drawing and layout; each derives everything from the state, so calls may repeat.
    virtual void refresh() = 0;        // hole, border, handles, size pill, annotations
    virtual void updateAux() = 0;      // magnifier and hint
    virtual void hideAux() = 0;        // magnifier and hint off (the pointer left)
    virtual void updateLive() = 0;     // the live view shows liveAnno (hidden without)
    virtual void layoutControls() = 0; // the bars around the selection
    virtual void updateCursor() = 0;
    virtual void setClosedHandCursor() = 0;
    virtual void updateUndoButtons() = 0;
    virtual void syncToolButtons() = 0;

    // The session.
    virtual bool hasSession() const = 0;
    virtual bool sessionIdle() const = 0; // every view of the session is idle
    virtual std::optional<CaptureIntent> intent() const = 0;
    virtual void takeFocus() = 0;                // this view gets the pointer's focus and the keys
    virtual void makeKey() = 0;                  // the window comes to the front with the keys
    virtual QPointF pointerPosition() const = 0; // the pointer in this view's points
    virtual void endSession() = 0;

    // Finishing and hand-offs.
    virtual void doneAction() = 0;
    virtual void saveAction() = 0;
    virtual void saveAndOpen() = 0;
    virtual void intentAction(CaptureIntent intent) = 0; // ocr, translate, shell, longShot, record
    virtual bool copyColor() = 0; // the colour under the pointer; false when unreadable

    // Text editing.
    virtual bool isTyping() const = 0;    // an editor field takes the keys now
    virtual bool canEditText() const = 0; // a text editor is available
    virtual void commitText() = 0;
    virtual void startEditing(const AnnotationRef &a) = 0;
    virtual void syncEditor() = 0;
    virtual void refocusEditor() = 0;

    // The multi-window pick.
    virtual void refreshMulti() = 0;
    virtual void multiDone() = 0;
};

// A key as the overlay reads it: named keys by their role, letters lower-cased.
struct KeyPress {
    enum class Key { enter, escape, left, right, down, up, other };
    Key key = Key::other;
    QChar character;      // lower-case letter, else null
    bool command = false; // Ctrl (the shortcut modifier)
    bool shift = false;
};

// The interaction of one overlay view: hovering, selecting, moving and resizing the region,
// drawing, dragging and erasing annotations, and the keys. Works on an OverlayState and
// tells its host what to redraw and which actions to run.
class PhaseMachine {
public:
    PhaseMachine(OverlayState &state, OverlayHost &host) : s_(state), host_(host) {}

    void pointerMoved(QPointF p);
    void pointerExited();
    void mouseDown(QPointF p, int clickCount, bool shift);
    void mouseDragged(QPointF p, bool shift);
    void mouseUp();
    void rightMouseDown(QPointF p);
    void keyDown(const KeyPress &key);
    // A press of either Alt key at a time in milliseconds; two within 0.4 s save and open.
    void altPressed(qint64 timeMs);

    void undo();
    void redo();
    // The region is fixed: the toolbars appear, or the session's intent takes it at once.
    void enterSelected();
    void updateHover();
    void setPassive(bool passive);
    void preselect(const QRectF &rect);
    // Selects the window under the pointer (else the whole display) and finishes.
    void captureHoveredWindow();
    // The eraser at p: removes every annotation it touches.
    void erase(QPointF p);

    // The number of milliseconds within which two Alt presses count as a double tap.
    static constexpr qint64 kDoubleAltMs = 400;

private:
    void beginAnnotation(QPointF p, int clickCount);
    void addNumber(const AnnotationRef &a, QPointF p);
    QColor currentColor() const;

    OverlayState &s_;
    OverlayHost &host_;
};

} // namespace vistrel

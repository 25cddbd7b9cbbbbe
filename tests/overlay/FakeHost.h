/*
 * Stands in for the view behind the phase machine, so tests can drive the machine without a
 * window. Commands append a short name to one ordered list, while queries answer from public
 * fields that a test sets beforehand and record nothing. Ending the session and starting or
 * committing a text edit also change what later queries answer.
 */
#pragma once

#include "overlay/PhaseMachine.h"

#include <QStringList>

namespace vistrel::test {

// Records what the phase machine asks of its view; answers as configured.
class FakeHost : public OverlayHost {
public:
    // Entries keep call order and duplicates. Some are shorter than the method's name:
    // doneAction() logs "done", setClosedHandCursor() logs "closedHand".
    QStringList calls;
    bool session = true;
    bool allIdle = true;
    std::optional<CaptureIntent> sessionIntent = CaptureIntent::normal;
    QPointF pointer;
    bool editorAvailable = false;
    bool colorReadable = true;
    AnnotationRef edited;
    // Not owned, and may stay null; then text editing changes only `edited`.
    OverlayState *state = nullptr; // to mimic the view's text editing

    // Matches a whole entry, case included: "save" does not match "saveAndOpen".
    bool called(const QString &name) const { return calls.contains(name); }
    // Forgets the calls only; an ended session or a running edit stays as it is.
    void clear() { calls.clear(); }

    void refresh() override { calls << QStringLiteral("refresh"); }
    void updateAux() override { calls << QStringLiteral("updateAux"); }
    void hideAux() override { calls << QStringLiteral("hideAux"); }
    void updateLive() override { calls << QStringLiteral("updateLive"); }
    void layoutControls() override { calls << QStringLiteral("layoutControls"); }
    void updateCursor() override { calls << QStringLiteral("updateCursor"); }
    void setClosedHandCursor() override { calls << QStringLiteral("closedHand"); }
    void updateUndoButtons() override { calls << QStringLiteral("updateUndoButtons"); }
    void syncToolButtons() override { calls << QStringLiteral("syncToolButtons"); }
    bool hasSession() const override { return session; }
    bool sessionIdle() const override { return allIdle; }
    std::optional<CaptureIntent> intent() const override { return sessionIntent; }
    void takeFocus() override { calls << QStringLiteral("takeFocus"); }
    void makeKey() override { calls << QStringLiteral("makeKey"); }
    QPointF pointerPosition() const override { return pointer; }
    void endSession() override
    {
        calls << QStringLiteral("endSession");
        session = false;
    }
    void doneAction() override { calls << QStringLiteral("done"); }
    void saveAction() override { calls << QStringLiteral("save"); }
    void saveAndOpen() override { calls << QStringLiteral("saveAndOpen"); }
    // The argument is dropped, so the list cannot show which intent was passed.
    void intentAction(CaptureIntent) override { calls << QStringLiteral("intentAction"); }
    bool copyColor() override
    {
        calls << QStringLiteral("copyColor");
        return colorReadable;
    }
    bool isTyping() const override { return bool(edited); }
    bool canEditText() const override { return editorAvailable; }
    void commitText() override
    {
        calls << QStringLiteral("commitText");
        if (state && state->editAnno) {
            // Text of spaces alone, such as "  ", counts as empty and its annotation leaves the
            // log; " a " stays, spaces included.
            if (state->editAnno->text.trimmed().isEmpty())
                state->log.remove(state->editAnno);
            // Must follow the removal, which still needs this reference.
            state->editAnno.reset();
            state->liveAnno.reset();
        }
        // Outside the block above, so isTyping() turns false even without a state.
        edited.reset();
    }
    void startEditing(const AnnotationRef &a) override
    {
        calls << QStringLiteral("startEditing");
        edited = a;
        if (state) {
            state->editAnno = a;
            state->liveAnno = a;
        }
    }
    void syncEditor() override { calls << QStringLiteral("syncEditor"); }
    void refocusEditor() override { calls << QStringLiteral("refocusEditor"); }
    void refreshMulti() override { calls << QStringLiteral("refreshMulti"); }
    void multiDone() override { calls << QStringLiteral("multiDone"); }
};

} // namespace vistrel::test

#pragma once

#include "annotate/Annotation.h"

#include <QList>
#include <QPointF>

namespace vistrel {

// The annotations of one overlay with their undo history: the committed list in drawing
// order, the undone annotations, and the eraser strokes. An eraser stroke is undone as one
// unit, and only while the list still holds as many annotations as the stroke left (so
// newer drawings are undone first); it is never redone.
class AnnotationLog {
public:
    struct Removed {
        AnnotationRef annotation;
        qsizetype index; // its position in the list when it was removed
    };
    struct EraseEntry {
        QList<Removed> batch;
        qsizetype count; // annotations left after the stroke
    };

    const QList<AnnotationRef> &annotations() const { return annotations_; }
    const QList<AnnotationRef> &redoStack() const { return redoStack_; }
    const QList<EraseEntry> &eraseLog() const { return eraseLog_; }
    const QList<Removed> &eraseBatch() const { return eraseBatch_; }
    bool isEmpty() const { return annotations_.isEmpty(); }

    void append(const AnnotationRef &a) { annotations_.append(a); }
    // Removes the annotation (by identity); false when it is not in the list.
    bool remove(const AnnotationRef &a);
    // Removes the annotation as an eraser stroke of its own would, so that undo brings it
    // back at its place; false when it is not in the list.
    bool removeUndoably(const AnnotationRef &a);
    void clearRedo() { redoStack_.clear(); }
    // Empties everything: annotations, redo stack and eraser history.
    void clear();

    // Whether undo or redo would change anything.
    bool canUndo() const { return !annotations_.isEmpty() || canUndoErase(); }
    bool canRedo() const { return !redoStack_.isEmpty(); }

    // Restores the last eraser stroke when nothing was added since, else moves the last
    // annotation to the redo stack. False when nothing changed.
    bool undo();
    // Appends the last undone annotation again. False when there is none.
    bool redo();

    // The eraser: starts a stroke, removes every annotation touched within `radius` of p
    // (top-most first; true when something went), and ends the stroke, logging what it
    // removed.
    void beginErase() { eraseBatch_.clear(); }
    bool erase(QPointF p, qreal radius = 8);
    void endErase();

    // How many number badges exist (the next badge's number is one more).
    qsizetype numberCount() const;

private:
    bool canUndoErase() const
    {
        return !eraseLog_.isEmpty() && annotations_.size() == eraseLog_.last().count;
    }

    QList<AnnotationRef> annotations_;
    QList<AnnotationRef> redoStack_;
    QList<EraseEntry> eraseLog_;
    QList<Removed> eraseBatch_;
};

} // namespace vistrel

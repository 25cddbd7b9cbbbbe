/*
 * Keeps committed annotations in drawing order and makes removals reversible. Undo tries the
 * newest eraser stroke first, provided the list size equals the count stored with it; otherwise it
 * moves the last annotation to the redo stack. A stroke gathers in a batch across erase() calls
 * and becomes one undo step at endErase().
 */
#include "overlay/AnnotationLog.h"

namespace vistrel {

bool AnnotationLog::remove(const AnnotationRef &a)
{
    return annotations_.removeOne(a);
}

bool AnnotationLog::removeUndoably(const AnnotationRef &a)
{
    const qsizetype index = annotations_.indexOf(a);
    if (index < 0)
        return false;
    annotations_.removeAt(index);
    // The size is read after the removal, because undo() compares it with the current size.
    eraseLog_.append({{{a, index}}, annotations_.size()});
    return true;
}

void AnnotationLog::clear()
{
    annotations_.clear();
    redoStack_.clear();
    eraseLog_.clear();
    eraseBatch_.clear();
}

bool AnnotationLog::undo()
{
    if (canUndoErase()) {
        const EraseEntry entry = eraseLog_.takeLast();
        // The batch was recorded from the top of the list downwards; putting it back from
        // its last element restores the earlier order.
        for (auto it = entry.batch.crbegin(); it != entry.batch.crend(); ++it)
            annotations_.insert(std::min(it->index, annotations_.size()), it->annotation);
        return true;
    }
    if (annotations_.isEmpty())
        return false;
    redoStack_.append(annotations_.takeLast());
    return true;
}

bool AnnotationLog::redo()
{
    if (redoStack_.isEmpty())
        return false;
    annotations_.append(redoStack_.takeLast());
    return true;
}

bool AnnotationLog::erase(QPointF p, qreal radius)
{
    bool removed = false;
    // Walking down keeps the indexes still to visit valid after a removal. From A, B, C, D,
    // erasing D and B records 3 and 1; undo inserts B at 1, then D at 3.
    for (qsizetype i = annotations_.size() - 1; i >= 0; --i) {
        if (annotations_[i]->hit(p, radius)) {
            eraseBatch_.append({annotations_[i], i});
            annotations_.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

void AnnotationLog::endErase()
{
    if (!eraseBatch_.isEmpty())
        eraseLog_.append({eraseBatch_, annotations_.size()});
    eraseBatch_.clear();
}

qsizetype AnnotationLog::numberCount() const
{
    return std::count_if(annotations_.cbegin(), annotations_.cend(),
                         [](const AnnotationRef &a) { return a->tool == Tool::number; });
}

} // namespace vistrel

/*
 * Keeps a bottom-to-top list of windows in step with the server's notices and works out from it
 * what covers a given window. Index 0 is the bottom, so both queries start one past the window and
 * walk upward. What learned() fills in decides how much shownPart() subtracts.
 */
#include "platform/WindowStack.h"

namespace vistrel {

qsizetype WindowStack::indexOf(quint32 id) const
{
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == id)
            return i;
    }
    return -1;
}

void WindowStack::created(quint32 id, const QRect &frame)
{
    // A second entry for one id would be out of reach, since indexOf() stops at the lowest match.
    if (indexOf(id) >= 0)
        return;
    Entry e;
    e.id = id;
    e.frame = frame;
    entries_.append(e);
}

void WindowStack::destroyed(quint32 id)
{
    if (const qsizetype i = indexOf(id); i >= 0)
        entries_.removeAt(i);
}

void WindowStack::mapped(quint32 id)
{
    if (const qsizetype i = indexOf(id); i >= 0)
        entries_[i].viewable = true;
}

void WindowStack::unmapped(quint32 id)
{
    if (const qsizetype i = indexOf(id); i >= 0)
        entries_[i].viewable = false;
}

void WindowStack::configured(quint32 id, const QRect &frame, quint32 sibling)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    // Taken out before the sibling is looked up, so that the index found fits the shortened list.
    // With A, B, C and A going above C: B, C remain, C is at 1, and A goes in at 2.
    Entry e = entries_.takeAt(i);
    e.frame = frame;
    // A sibling the stack does not hold leaves the window where it was.
    qsizetype at = i;
    if (sibling == 0)
        at = 0;
    else if (const qsizetype s = indexOf(sibling); s >= 0)
        at = s + 1;
    entries_.insert(at, e);
}

void WindowStack::moved(quint32 id, QPoint topLeft)
{
    if (const qsizetype i = indexOf(id); i >= 0)
        entries_[i].frame.moveTopLeft(topLeft);
}

void WindowStack::circulated(quint32 id, bool toTop)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    const Entry e = entries_.takeAt(i);
    if (toTop)
        entries_.append(e);
    else
        entries_.prepend(e);
}

// Mapping state and stacking place are left as the notices set them, whatever `entry` says.
void WindowStack::learned(const Entry &entry)
{
    if (const qsizetype i = indexOf(entry.id); i >= 0) {
        entries_[i].kind = entry.kind;
        entries_[i].frame = entry.frame;
        entries_[i].shape = entry.shape;
    }
}

QList<quint32> WindowStack::above(quint32 id, const QRegion &area) const
{
    QList<quint32> ids;
    const qsizetype i = indexOf(id);
    if (i < 0)
        return ids;
    // Windows of unknown kind are listed too, although shownPart() skips them, so that they can be
    // asked about and passed to learned().
    for (qsizetype j = i + 1; j < entries_.size(); ++j) {
        const Entry &e = entries_[j];
        // (A window given back to the root may have no size known yet.)
        if (e.viewable && e.kind != Kind::InputOnly &&
            (e.frame.isEmpty() || area.intersects(e.frame)))
            ids.append(e.id);
    }
    return ids;
}

QRegion WindowStack::shownPart(quint32 id, const QRegion &area) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return area;
    QRegion shown = area;
    // Each covering window cuts its part away, and the walk ends once nothing is left. A 100x100
    // area under a 100x20 panel along its top edge keeps the lower 100x80.
    for (qsizetype j = i + 1; j < entries_.size() && !shown.isEmpty(); ++j) {
        const Entry &e = entries_[j];
        // A shape is relative to its frame's top left, so it is shifted to desktop pixels before
        // it is subtracted.
        if (e.viewable && e.kind == Kind::Output)
            shown -= e.shape ? e.shape->translated(e.frame.topLeft()) : QRegion(e.frame);
    }
    return shown;
}

} // namespace vistrel

/*
 * Holds a text with a cursor and an anchor, and edits it by replacing the selection between them.
 * Each edit calls remember() before replaceSelection(), because the undo snapshot must hold the
 * state before the change. Runs of typing or deleting share one snapshot through lastEdit_, which
 * caret moves and undo reset. A composition stays outside the text until it is committed, and is
 * mixed in only for display.
 */
#include "overlayopts/TextEditModel.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vistrel {

namespace {

constexpr qsizetype kUndoDepth = 200;

} // namespace

TextEditModel::TextEditModel(const QString &text)
    : text_(text), cursor_(int(text.size())), anchor_(int(text.size()))
{
}

QString TextEditModel::selectedText() const
{
    return text_.mid(selectionStart(), selectionEnd() - selectionStart());
}

QString TextEditModel::displayText() const
{
    if (!isComposing())
        return text_;
    // With "abcd", a selection from 1 to 3 and the composition "X", this gives "aXd" while text_
    // stays "abcd".
    return text_.left(selectionStart()) + preedit_ + text_.mid(selectionEnd());
}

int TextEditModel::displayCursor() const
{
    return isComposing() ? selectionStart() + preeditCursor_ : cursor_;
}

void TextEditModel::setCursor(int position, bool select)
{
    cursor_ = std::clamp(position, 0, int(text_.size()));
    if (!select)
        anchor_ = cursor_;
    // Ends the current run, so typing after a caret move gets an undo step of its own.
    lastEdit_ = Edit::other;
}

void TextEditModel::selectAll()
{
    anchor_ = 0;
    cursor_ = int(text_.size());
    lastEdit_ = Edit::other;
}

void TextEditModel::selectWordAt(int position)
{
    const int size = int(text_.size());
    const int p = std::clamp(position, 0, size);
    // The piece between two word boundaries that starts at or before the position.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text_);
    finder.setPosition(p);
    int start = p;
    // No piece starts at the end of the text, so the last one is taken: in "ab cd", position 5
    // selects "cd", while position 2 is a boundary and selects the blank.
    if (!finder.isAtBoundary() || p == size)
        start = std::max(int(finder.toPreviousBoundary()), 0);
    finder.setPosition(start);
    const int end = int(finder.toNextBoundary());
    anchor_ = start;
    // The finder returns -1 when no boundary follows, as in an empty text.
    cursor_ = end < 0 ? size : end;
    lastEdit_ = Edit::other;
}

int TextEditModel::previousBoundary(int position, bool word) const
{
    if (position <= 0)
        return 0;
    QTextBoundaryFinder finder(word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme,
                               text_);
    finder.setPosition(position);
    int p = int(finder.toPreviousBoundary());
    // From 3 in "ab cd" the first step reaches 2, where a word only ends, so the loop goes on to
    // 0.
    if (word) {
        // The start of the previous word, skipping the blanks and marks before the caret.
        while (p > 0 && !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
            p = int(finder.toPreviousBoundary());
    }
    return std::max(p, 0);
}

int TextEditModel::nextBoundary(int position, bool word) const
{
    const int size = int(text_.size());
    if (position >= size)
        return size;
    QTextBoundaryFinder finder(word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme,
                               text_);
    finder.setPosition(position);
    int p = int(finder.toNextBoundary());
    if (word) {
        // From 2 in "ab cd" the first step reaches 3, where a word only starts, so the loop goes
        // on to 5.
        while (p >= 0 && p < size && !(finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem))
            p = int(finder.toNextBoundary());
    }
    return p < 0 ? size : std::min(p, size);
}

void TextEditModel::moveLeft(bool select, bool word)
{
    // A plain move only collapses the selection to its left edge; a word move starts from the
    // cursor even when text is selected.
    if (hasSelection() && !select && !word) {
        setCursor(selectionStart());
        return;
    }
    setCursor(previousBoundary(cursor_, word), select);
}

void TextEditModel::moveRight(bool select, bool word)
{
    if (hasSelection() && !select && !word) {
        setCursor(selectionEnd());
        return;
    }
    setCursor(nextBoundary(cursor_, word), select);
}

void TextEditModel::moveLineStart(bool select)
{
    // The search starts before the cursor because a break right at it ends this line. At 0 it is
    // skipped, since an index of -1 would search from the end of the text. With no break found, -1
    // + 1 gives 0.
    const int breakBefore =
        cursor_ > 0 ? int(text_.lastIndexOf(QLatin1Char('\n'), cursor_ - 1)) : -1;
    setCursor(breakBefore + 1, select);
}

void TextEditModel::moveLineEnd(bool select)
{
    const qsizetype next = text_.indexOf(QLatin1Char('\n'), cursor_);
    setCursor(next < 0 ? int(text_.size()) : int(next), select);
}

void TextEditModel::remember(Edit edit)
{
    // Three letters typed in a row leave one snapshot, taken before the first, so one undo removes
    // all three. Returning early may skip clearing redo_, as the run's first edit cleared it and
    // restore() ends any run.
    const bool continues = edit != Edit::other && edit == lastEdit_ && !undo_.isEmpty();
    lastEdit_ = edit;
    if (continues)
        return;
    undo_.append({text_, cursor_, anchor_});
    if (undo_.size() > kUndoDepth)
        undo_.removeFirst();
    redo_.clear();
}

void TextEditModel::replaceSelection(const QString &text)
{
    const int start = selectionStart();
    text_.replace(start, selectionEnd() - start, text);
    cursor_ = anchor_ = start + int(text.size());
}

// Only a single UTF-16 unit counts as typing, so a character made of a surrogate pair gets its own
// undo step.
void TextEditModel::insert(const QString &text)
{
    // Empty text over a selection goes on and deletes it; with no selection, no undo step is
    // stored.
    if (text.isEmpty() && !hasSelection())
        return;
    // A typed line break or paste starts an undo step of its own; plain typing runs together.
    remember(text.size() == 1 && text != QLatin1String("\n") && !hasSelection() ? Edit::typing
                                                                                : Edit::other);
    replaceSelection(text);
}

bool TextEditModel::deleteBackward(bool word)
{
    if (!hasSelection()) {
        if (cursor_ == 0)
            return false;
        // Moving the anchor turns the piece to delete into a selection, which replaceSelection()
        // then empties.
        anchor_ = previousBoundary(cursor_, word);
    }
    remember(Edit::deleting);
    replaceSelection({});
    return true;
}

bool TextEditModel::deleteForward(bool word)
{
    if (!hasSelection()) {
        if (cursor_ >= int(text_.size()))
            return false;
        anchor_ = nextBoundary(cursor_, word);
    }
    remember(Edit::deleting);
    replaceSelection({});
    return true;
}

void TextEditModel::inputMethod(const QString &commit, int replaceFrom, int replaceLength,
                                const QString &preedit, int preeditCursor)
{
    // An event that only updates the composition leaves the text, the selection and the undo
    // history alone.
    if (!commit.isEmpty() || replaceLength > 0) {
        remember(Edit::other);
        if (replaceLength > 0) {
            // The selection goes first so that cursor_ is the single point replaceFrom counts
            // from. With the cursor at 5, a replaceFrom of -2 and a length of 2 replace positions
            // 3 to 5.
            if (hasSelection())
                replaceSelection({});
            const int from = std::clamp(cursor_ + replaceFrom, 0, int(text_.size()));
            const int to = std::clamp(from + replaceLength, from, int(text_.size()));
            anchor_ = from;
            cursor_ = to;
        }
        replaceSelection(commit);
    }
    preedit_ = preedit;
    preeditCursor_ = std::clamp(preeditCursor, 0, int(preedit.size()));
}

void TextEditModel::commitPreedit()
{
    if (!isComposing())
        return;
    remember(Edit::other);
    replaceSelection(preedit_);
    preedit_.clear();
    preeditCursor_ = 0;
}

bool TextEditModel::undo()
{
    return restore(undo_, redo_);
}

bool TextEditModel::redo()
{
    return restore(redo_, undo_);
}

bool TextEditModel::restore(QList<Snapshot> &from, QList<Snapshot> &to)
{
    if (from.isEmpty())
        return false;
    // The present state moves to the other list, which lets undo and redo share this code with the
    // lists swapped.
    to.append({text_, cursor_, anchor_});
    const Snapshot s = from.takeLast();
    text_ = s.text;
    cursor_ = s.cursor;
    anchor_ = s.anchor;
    preedit_.clear();
    // The next edit must store a fresh snapshot and clear redo_, even if it is of the same kind as
    // the last.
    lastEdit_ = Edit::other;
    return true;
}

} // namespace vistrel

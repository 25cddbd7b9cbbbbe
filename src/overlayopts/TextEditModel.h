#pragma once

#include <QList>
#include <QString>

namespace vistrel {

// The text being typed into an annotation, without any widget: the committed text, the
// caret and the selection, an unfinished input-method composition (preedit) and the undo
// history of the typing. Positions are UTF-16 offsets; moves and deletions go by whole
// characters as the user sees them (grapheme clusters) or by words.
class TextEditModel {
public:
    explicit TextEditModel(const QString &text = {});

    // The committed text (without the composition).
    const QString &text() const { return text_; }
    int cursor() const { return cursor_; }
    int anchor() const { return anchor_; }
    bool hasSelection() const { return cursor_ != anchor_; }
    int selectionStart() const { return std::min(cursor_, anchor_); }
    int selectionEnd() const { return std::max(cursor_, anchor_); }
    QString selectedText() const;

    // The composition shown at the caret, replacing the selection while it lasts.
    const QString &preedit() const { return preedit_; }
    bool isComposing() const { return !preedit_.isEmpty(); }
    // What the annotation shows: the text with the composition in place of the selection.
    QString displayText() const;
    // The caret in displayText() (inside the composition while composing).
    int displayCursor() const;
    // Where the composition starts in displayText() (its length is preedit().size()).
    int preeditStart() const { return selectionStart(); }

    // Caret and selection. `select` keeps the anchor (extends the selection).
    void setCursor(int position, bool select = false);
    void selectAll();
    // Selects the word around a position (or the character there when it is no word).
    void selectWordAt(int position);
    void moveLeft(bool select, bool word);
    void moveRight(bool select, bool word);
    // The start and end of the caret's line.
    void moveLineStart(bool select);
    void moveLineEnd(bool select);

    // Typing: replaces the selection with the text (line breaks included).
    void insert(const QString &text);
    // Deletes the selection, else one character (or word) before or after the caret.
    // Returns whether anything changed.
    bool deleteBackward(bool word);
    bool deleteForward(bool word);

    // An input method's event: the committed text replaces the selection (after removing
    // `replaceLength` characters at `replaceFrom` relative to the caret), then the new
    // composition is shown with its own caret at `preeditCursor`.
    void inputMethod(const QString &commit, int replaceFrom, int replaceLength,
                     const QString &preedit, int preeditCursor);
    // Ends a composition by keeping its characters as ordinary text.
    void commitPreedit();

    bool canUndo() const { return !undo_.isEmpty(); }
    bool canRedo() const { return !redo_.isEmpty(); }
    bool undo();
    bool redo();

private:
    struct Snapshot {
        QString text;
        int cursor = 0;
        int anchor = 0;
    };
    enum class Edit { other, typing, deleting };

    int previousBoundary(int position, bool word) const;
    int nextBoundary(int position, bool word) const;
    void remember(Edit edit);
    void replaceSelection(const QString &text);
    // Takes the last snapshot of `from` back, keeping the present state in `to`.
    bool restore(QList<Snapshot> &from, QList<Snapshot> &to);

    QString text_;
    int cursor_ = 0;
    int anchor_ = 0;
    QString preedit_;
    int preeditCursor_ = 0;
    QList<Snapshot> undo_;
    QList<Snapshot> redo_;
    Edit lastEdit_ = Edit::other;
};

} // namespace vistrel

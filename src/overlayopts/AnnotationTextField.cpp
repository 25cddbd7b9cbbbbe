/*
 * Edits a text annotation in place: keys, input-method events and the mouse change a text model,
 * and changed() then copies the model's display text into the annotation and has the view re-sync
 * its editor. Positions come from a cached caret layout that works in text-block coordinates, with
 * origin_ as the offset between these and the field's. Typing ends once: commit() asks the view to
 * end it, finish() returns the text and sets finished_, and input arriving after that is refused.
 * The editor class at the end holds at most one open field and falls back to the annotation's own
 * text when the field is gone.
 */
#include "overlayopts/AnnotationTextField.h"

#include "annotate/TextRender.h"
#include "core/PerfMonitor.h"
#include "gfx/Geometry.h"
#include "overlay/ClosureView.h"
#include "overlay/OverlayView.h"
#include "overlayopts/OptionsRow.h"
#include "overlayopts/TextCaretLayout.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <cmath>

namespace vistrel {

namespace {

// Time between toggles, so a full on-and-off cycle takes twice this, 1060 ms.
constexpr int kBlinkMs = 530;

// Rejects empty text and text with a control character anywhere in it, such as the ones keys like
// Escape deliver. Everything from U+0020 up except U+007F passes, surrogate halves included, so
// characters outside the basic plane can be typed.
bool printable(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

QColor AnnotationTextField::caretColor()
{
    return QColor::fromRgbF(0.1f, 0.5f, 1.0f, 1.0f);
}

// Same blue as the caret but 35 % opaque, because the field lies above the text and must let it
// show through.
QColor AnnotationTextField::selectionColor()
{
    return QColor::fromRgbF(0.1f, 0.5f, 1.0f, 0.35f);
}

// The parameter is moved into annotation_ before model_ reads the text from it, which works only
// while annotation_ is declared ahead of model_. A null annotation gives an empty model.
AnnotationTextField::AnnotationTextField(OverlayView &view, AnnotationRef annotation)
    : QWidget(&view), view_(&view), annotation_(std::move(annotation)),
      model_(annotation_ ? annotation_->text : QString())
{
    setObjectName(QStringLiteral("annotationTextField"));
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    // Above the live view that draws the text, below the magnifier, hint and bars.
    if (ClosureView *above = view.magnifierView())
        stackUnder(above);
    blink_.setInterval(kBlinkMs);
    // Each tick repaints just the caret, grown by one pixel on each side to cover its antialiased
    // edges.
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        update(caretRect().toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    show();
}

// Defined here because the unique_ptr member needs the complete TextCaretLayout, which the header
// only forward-declares.
AnnotationTextField::~AnnotationTextField() = default;

// Rebuilds the layout only when the display text or the font differs from the cached one, so
// repeated calls while painting or blinking cost little. The display text includes an unfinished
// composition, so indices passed to this layout must count those characters too. The reference is
// valid until a later call rebuilds the layout.
const TextCaretLayout &AnnotationTextField::caretLayout() const
{
    const QString text = model_.displayText();
    const QFont font = annotation_ ? annotation_->font() : QFont();
    if (!layout_ || text != layoutText_ || font != layoutFont_ ||
        font.pointSizeF() != layoutFont_.pointSizeF()) {
        layout_ = std::make_unique<TextCaretLayout>(text, font);
        layoutText_ = text;
        layoutFont_ = font;
    }
    return *layout_;
}

void AnnotationTextField::sync()
{
    if (finished_ || !annotation_ || !view_)
        return;
    const AnnotationRef &a = annotation_;
    const QFont f = a->font();
    // The widget's own font is never used for drawing here, but inputMethodQuery() reports it for
    // Qt::ImFont, so it has to follow the annotation.
    if (font().family() != f.family() || font().pointSizeF() != f.pointSizeF())
        setFont(f);
    // An empty text is measured as one space, so there is still something to fit the field around.
    const QString t = a->text.isEmpty() ? QStringLiteral(" ") : a->text;
    const QRectF box = TextRender::box(t, f, a->style, a->start());
    const qreal p = TextRender::padding(a->style, a->fontSize);
    const qreal height = view_->height();
    // Annotation boxes have their origin at the bottom left, widgets at the top left; the view's
    // height converts between them.
    const QRectF frame = gfx::flipY(options::editorFrame(box, p), height);
    const QRect placed = frame.toAlignedRect();
    if (geometry() != placed)
        setGeometry(placed);
    // The block's top-left corner: the box's corner inside the padding, in Qt's coordinates.
    const QPointF blockTopLeft(box.x() + p, height - (box.y() + box.height() - p));
    // The widget sits on whole pixels while the block may not, so the fraction is kept here. With
    // a box at y 100.5, height 40 and padding 4 in a view 600 high, the block's top is 600 - 136.5
    // = 463.5; a field placed at y 459 then gets an origin y of 4.5.
    origin_ = blockTopLeft - QPointF(placed.topLeft());
    update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void AnnotationTextField::refocus()
{
    if (finished_)
        return;
    // The overlay that took the keyboard is the focus window (input methods serve only
    // that one); the keys go to its focus widget.
    setFocus(Qt::OtherFocusReason);
    // A running composition keeps its place; otherwise the caret goes behind the last character.
    if (!model_.isComposing())
        model_.setCursor(int(model_.text().size()));
    restartBlink();
    update();
}

QString AnnotationTextField::finish()
{
    // A repeated call returns the same text and does not schedule the deletion again.
    if (finished_)
        return model_.text();
    // Set before the input method is reset below: an event that the reset triggers is then ignored
    // by inputMethodEvent() and cannot add the composed characters a second time.
    finished_ = true;
    // Has to be read before commitPreedit(), which ends the composition.
    const bool composing = model_.isComposing();
    model_.commitPreedit();
    if (composing && hasFocus()) {
        // The input method drops its composition: its characters are ours now.
        QGuiApplication::inputMethod()->reset();
    }
    blink_.stop();
    hide();
    // Deletion waits for the event loop because one of this widget's own event handlers may still
    // be running.
    deleteLater();
    return model_.text();
}

// The width is a twentieth of the font size, rounded, but at least 1.5: size 12 gives 1.5, size 60
// gives 3. The index is displayCursor(), not cursor(), since the layout holds the display text.
QRectF AnnotationTextField::caretRect() const
{
    const qreal size = annotation_ ? annotation_->fontSize : 12;
    const qreal width = std::max(1.5, std::round(size / 20));
    return caretLayout().caretRect(model_.displayCursor(), width).translated(origin_);
}

// Empty while composing: the selection counts characters of the committed text, and those indices
// would not match a layout that also contains the composition.
QList<QRectF> AnnotationTextField::selectionRects() const
{
    QList<QRectF> rects;
    if (!model_.hasSelection() || model_.isComposing())
        return rects;
    for (const QRectF &r : caretLayout().rangeRects(model_.selectionStart(), model_.selectionEnd()))
        rects.append(r.translated(origin_));
    return rects;
}

// Also called after pure caret moves; the text is then equal, the view is not asked to sync, and
// only the blink, the painting and the input method are refreshed. As the display text is what
// gets stored, a composition appears in the annotation before it is committed.
void AnnotationTextField::changed()
{
    if (finished_ || !annotation_)
        return;
    const QString s = model_.displayText();
    if (s != annotation_->text) {
        if (PerfMonitor::verbose())
            PerfMonitor::log(QStringLiteral("文字变成「") + s + QStringLiteral("」"));
        annotation_->text = s;
        if (view_)
            view_->syncEditor();
    }
    restartBlink();
    update();
    // The input method keeps its own idea of the caret and the surrounding text, so it is told to
    // query them again.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

// Starting a running QTimer begins its interval anew, so the caret stays visible for a full 530 ms
// after each edit or move instead of vanishing in the middle of typing. Without focus no timer
// runs.
void AnnotationTextField::restartBlink()
{
    caretOn_ = true;
    if (hasFocus() && !finished_)
        blink_.start();
    else
        blink_.stop();
}

// The field may be finished when commitText() returns, so callers return at once and touch no
// state afterwards.
void AnnotationTextField::commit()
{
    if (finished_)
        return;
    if (OverlayView *view = view_)
        view->commitText();
}

bool AnnotationTextField::event(QEvent *event)
{
    // Tab would move the focus out of the text: it types nothing and stays here.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Caught in event() because QWidget::event() uses these keys to change the focus before
        // keyPressEvent() could see them. Shift+Tab arrives as Key_Backtab.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return true;
    }
    return QWidget::event(event);
}

void AnnotationTextField::keyPressEvent(QKeyEvent *event)
{
    if (finished_) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;

    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift || alt) {
            model_.insert(QStringLiteral("\n"));
            changed();
        } else {
            commit();
        }
        return;
    case Qt::Key_Escape:
        // Ends the typing only; the capture stays open.
        commit();
        return;
    case Qt::Key_Backspace:
        // The model reports whether anything was removed; at the start of the text nothing is, and
        // no refresh is needed.
        if (model_.deleteBackward(ctrl))
            changed();
        return;
    case Qt::Key_Delete:
        if (model_.deleteForward(ctrl))
            changed();
        return;
    case Qt::Key_Left:
        model_.moveLeft(shift, ctrl);
        changed();
        return;
    case Qt::Key_Right:
        model_.moveRight(shift, ctrl);
        changed();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        moveVertically(event->key() == Qt::Key_Down, shift);
        changed();
        return;
    case Qt::Key_Home:
        // With Ctrl the caret goes to the start of the whole text, without it to the start of the
        // current line; End mirrors this.
        if (ctrl)
            model_.setCursor(0, shift);
        else
            model_.moveLineStart(shift);
        changed();
        return;
    case Qt::Key_End:
        if (ctrl)
            model_.setCursor(int(model_.text().size()), shift);
        else
            model_.moveLineEnd(shift);
        changed();
        return;
    default:
        break;
    }

    // The platform's editing shortcuts are tested before plain characters, and what matches
    // neither is ignored so that it travels on to the parent.
    if (event->matches(QKeySequence::SelectAll)) {
        model_.selectAll();
        changed();
    } else if (event->matches(QKeySequence::Copy)) {
        copySelection();
    } else if (event->matches(QKeySequence::Cut)) {
        copySelection();
        if (model_.hasSelection()) {
            // Inserting nothing replaces the selection with nothing, which is why the text has to
            // be copied first.
            model_.insert({});
            changed();
        }
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Undo)) {
        if (model_.undo())
            changed();
    } else if (event->matches(QKeySequence::Redo)) {
        if (model_.redo())
            changed();
    } else if (!ctrl && !alt && !(mods & Qt::MetaModifier) && printable(event->text())) {
        // Reached only with Ctrl, Alt and Meta up, so a shortcut that also carries text is not
        // typed.
        model_.insert(event->text());
        changed();
    } else {
        // Everything else is the overlay's (Ctrl+S, the double Alt, …).
        event->ignore();
    }
}

// Up on the first line goes to the start of the text and Down on the last line to its end. In
// between, the caret's x is carried over rather than its character index, so it stays visually in
// place when the lines have characters of different widths.
void AnnotationTextField::moveVertically(bool down, bool select)
{
    const TextCaretLayout &layout = caretLayout();
    // Without a composition the display text is the model's text.
    const int line = layout.lineOf(model_.cursor());
    const int target = down ? line + 1 : line - 1;
    if (target < 0) {
        model_.setCursor(0, select);
        return;
    }
    if (target >= layout.lineCount()) {
        model_.setCursor(int(model_.text().size()), select);
        return;
    }
    model_.setCursor(layout.positionOnLine(target, layout.xOf(model_.cursor())), select);
}

// Without a selection the clipboard keeps its content.
void AnnotationTextField::copySelection()
{
    if (model_.hasSelection())
        QGuiApplication::clipboard()->setText(model_.selectedText());
}

void AnnotationTextField::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    QString text = data->text();
    // Pairs are replaced before single returns; the other way round "a\r\nb" would get two line
    // breaks instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Tabs are dropped, in line with the Tab key typing nothing. If only tabs were pasted, the
    // text is now empty and the return below keeps the current selection from being replaced by
    // nothing.
    text.remove(QLatin1Char('\t'));
    if (text.isEmpty())
        return;
    model_.insert(text);
    changed();
}

void AnnotationTextField::inputMethodEvent(QInputMethodEvent *event)
{
    if (finished_) {
        event->ignore();
        return;
    }
    // The caret stands behind the composition unless the event names a place: three composed
    // characters without a Cursor attribute give 3.
    int preeditCursor = int(event->preeditString().size());
    for (const QInputMethodEvent::Attribute &a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor)
            preeditCursor = a.start;
    }
    model_.inputMethod(event->commitString(), event->replacementStart(), event->replacementLength(),
                       event->preeditString(), preeditCursor);
    event->accept();
    changed();
}

// Cursor, anchor, surrounding text and selection are all taken from the committed text, so their
// indices agree with each other while a composition is open. Only the caret rectangle follows the
// display text, as that is where the caret is seen.
QVariant AnnotationTextField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !finished_;
    case Qt::ImCursorRectangle:
        return caretRect().toAlignedRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return model_.cursor();
    case Qt::ImAnchorPosition:
        return model_.anchor();
    case Qt::ImSurroundingText:
        return model_.text();
    case Qt::ImCurrentSelection:
        return model_.selectedText();
    case Qt::ImMaximumTextLength:
        // An invalid value means that there is no limit.
        return QVariant();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

int AnnotationTextField::positionAt(QPointF fieldPoint) const
{
    // While composing the display text differs from the model's; a click ends nothing, so
    // positions are taken in the committed text.
    if (model_.isComposing())
        return model_.cursor();
    // Undoes the shift by origin_ that caretRect() and selectionRects() apply.
    return caretLayout().positionAt(fieldPoint - origin_);
}

void AnnotationTextField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || finished_) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // With Shift the anchor stays and the selection extends to the click.
    model_.setCursor(positionAt(event->position()), event->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
    changed();
}

void AnnotationTextField::mouseMoveEvent(QMouseEvent *event)
{
    // A drag counts only if its press began in this field and the left button is still down.
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    model_.setCursor(positionAt(event->position()), true);
    changed();
}

void AnnotationTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        selecting_ = false;
}

void AnnotationTextField::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || finished_) {
        event->ignore();
        return;
    }
    model_.selectWordAt(positionAt(event->position()));
    // With the flag down, moving the mouse before the release does not drag the end of the word
    // just selected.
    selecting_ = false;
    changed();
}

// Selection bands come first, then the composition's underline, then the caret on top.
void AnnotationTextField::paintEvent(QPaintEvent *)
{
    if (finished_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (const QRectF &r : selectionRects())
        p.fillRect(r, selectionColor());
    if (model_.isComposing()) {
        // The composition is underlined, so it reads as not yet typed.
        const TextCaretLayout &layout = caretLayout();
        // Both ends are indices into the display text, where the composition occupies its own
        // characters.
        const int from = model_.preeditStart();
        const int to = from + int(model_.preedit().size());
        for (const QRectF &r : layout.rangeRects(from, to)) {
            const QRectF band = r.translated(origin_);
            // The line starts 2 above the band's bottom and is 1.5 thick: a band ending at 30 is
            // underlined from 28 to 29.5.
            p.fillRect(QRectF(band.left(), band.bottom() - 2, band.width(), 1.5), caretColor());
        }
    }
    // A selection replaces the caret, and an unfocused field shows none.
    if (hasFocus() && caretOn_ && !model_.hasSelection())
        p.fillRect(caretRect(), caretColor());
}

void AnnotationTextField::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    restartBlink();
    update();
}

void AnnotationTextField::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // No repaint is needed for blinking while the caret is hidden; focusInEvent() starts it again.
    blink_.stop();
    update();
}

AnnotationFieldEditor::~AnnotationFieldEditor()
{
    // A field still open when the view drops its editor goes with it.
    if (AnnotationTextField *field = field_) {
        field->hide();
        field->deleteLater();
    }
}

void AnnotationFieldEditor::begin(const AnnotationRef &annotation)
{
    // While a field is open another begin() is ignored, its annotation included; finish() has to
    // come first. The view becomes the field's parent and so owns it.
    if (!view_ || field_)
        return;
    annotation_ = annotation;
    field_ = new AnnotationTextField(*view_, annotation);
}

void AnnotationFieldEditor::sync()
{
    if (field_)
        field_->sync();
}

void AnnotationFieldEditor::refocus()
{
    if (field_)
        field_->refocus();
}

QString AnnotationFieldEditor::finish()
{
    AnnotationTextField *field = field_;
    // Cleared before finishing because the field lives on until its deferred deletion, and begin()
    // would refuse a new annotation as long as field_ is set.
    field_ = nullptr;
    if (!field) {
        // The field went with its view: the annotation keeps what it shows.
        return annotation_ ? annotation_->text : QString();
    }
    return field->finish();
}

} // namespace vistrel

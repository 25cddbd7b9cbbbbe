#pragma once

#include "annotate/Annotation.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayView.h"
#include "overlayopts/TextEditModel.h"

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace vistrel {

class TextCaretLayout;

// The invisible field that takes the typing of a text annotation. It lies over the text
// block of the annotation in the overlay view; the annotation itself shows the text (the
// live view draws it), and the field draws only the caret, the selection and the underline
// of an input-method composition, in the selection blue. It reads keys and input-method
// events, so line breaks (Shift+Return, Alt+Return), clipboard, undo and compositions work;
// Return and Escape end the typing.
class AnnotationTextField : public QWidget {
    Q_OBJECT
public:
    AnnotationTextField(OverlayView &view, AnnotationRef annotation);
    ~AnnotationTextField() override;

    const TextEditModel &model() const { return model_; }
    const AnnotationRef &annotation() const { return annotation_; }

    // Re-fits the field to the annotation (font, place, size).
    void sync();
    // Takes the keyboard and puts the caret at the end of the text.
    void refocus();
    // Ends typing: an unfinished composition becomes ordinary text. Returns the text; the
    // field leaves the view.
    QString finish();

    // Where the text block's top-left corner lies in the field (points).
    QPointF blockOrigin() const { return origin_; }
    // The caret in the field's coordinates.
    QRectF caretRect() const;
    // The selected text's bands in the field's coordinates.
    QList<QRectF> selectionRects() const;

    // The colours of the caret and of the selection.
    static QColor caretColor();
    static QColor selectionColor();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // After every change of the model: the annotation shows the new text, the field moves
    // with it, the caret shows.
    void changed();
    const TextCaretLayout &caretLayout() const;
    int positionAt(QPointF fieldPoint) const;
    void moveVertically(bool down, bool select);
    void copySelection();
    void paste();
    void restartBlink();
    // Ends the typing through the view (the field is gone afterwards).
    void commit();

    QPointer<OverlayView> view_;
    AnnotationRef annotation_;
    TextEditModel model_;
    mutable std::unique_ptr<TextCaretLayout> layout_;
    mutable QString layoutText_;
    mutable QFont layoutFont_;
    QPointF origin_{2, 2};
    QTimer blink_;
    bool caretOn_ = true;
    bool selecting_ = false;
    bool finished_ = false;
};

// The overlay's text editor hook: one field per edited annotation.
class AnnotationFieldEditor : public AnnotationTextEditor {
public:
    explicit AnnotationFieldEditor(OverlayView &view) : view_(&view) {}
    ~AnnotationFieldEditor() override;

    void begin(const AnnotationRef &annotation) override;
    void sync() override;
    void refocus() override;
    QString finish() override;

    AnnotationTextField *field() const { return field_; }

private:
    QPointer<OverlayView> view_;
    QPointer<AnnotationTextField> field_;
    AnnotationRef annotation_;
};

} // namespace vistrel

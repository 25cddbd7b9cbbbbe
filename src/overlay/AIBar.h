#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QWidget;

namespace vistrel {

class HUDPanel;
class OverlayView;

// What the AI request bar is made of, in points.
struct AIBarInputs {
    qreal viewWidth = 0;      // the overlay view's width
    qreal toolbarWidth = 0;   // the tool bar's width
    qreal dictationWidth = 0; // 0 where the system offers no dictation (and no button shows)
    qreal submitWidth = 28;
    qreal buttonHeight = 28; // of the dictation and submit buttons
    QList<QSizeF> buttons;   // the preset buttons, then the split button
    qreal fieldHeight = 38;
    // The narrowest field of one row: 140, or what the field's hint needs on two lines
    // (aiBarFieldFit).
    qreal minField = 140;
    qreal separatorWidth = 9;
    qreal separatorHeight = 20;
};

// Where everything of the AI bar goes: the bar's size and the frames in the bar's own
// points, origin at its bottom left. In one row the bar is the available width (the smaller
// of the view's width less 8 and the tool bar's width) and 50 high, with the field taking
// what the other controls leave (at least 140); otherwise the field, dictation and submit
// form the top line and the buttons flow onto lines of 28 below it, 32 apart.
struct AIBarLayout {
    bool oneRow = false;
    QSizeF size;
    int lines = 1;
    QRectF field;
    std::optional<QRectF> dictation; // only with a dictation width
    QRectF submit;
    std::optional<QRectF> separator; // one row only
    QList<QRectF> buttons;
};

AIBarLayout aiBarLayout(const AIBarInputs &in);

// What the request field needs to show its whole hint (placeholder) on at most two lines:
// the narrowest width and the height, frame and margins included, in points.
struct AIBarFieldFit {
    qreal minWidth = 0;
    qreal height = 0;
};
AIBarFieldFit aiBarFieldFit(QPlainTextEdit &field);

// The bar's two-line request field with its hint; Return calls `submit`.
QPlainTextEdit *aiRequestField(std::function<void()> submit, QWidget *parent);

// The prompt the bar sends for what was typed: the trimmed request followed by "。" and the
// sentence that keeps every text unchanged, or the first preset's prompt for an empty one.
QString aiBarPrompt(const QString &typed);

// The overlay's AI request bar: a request field, a submit button, one button per AI preset
// and the layer-split button (shown only while the layer split is available). Submitting
// ends the capture and hands the rendered selection with the request to the AI window.
// The state it keeps between builds (the field and its text) belongs to the view.
class AIBar : public QObject {
    Q_OBJECT
public:
    // The AI button: switches the request mode on or off.
    static void toggle(OverlayView &view);
    // Fills the options bar with the request bar and shows it (the view's AI mode is on).
    static void build(OverlayView &view, HUDPanel &bar);
    // Return in the field, the submit button.
    static void submit(OverlayView &view);
    static void preset(OverlayView &view, int index);
    static void splitLayers(OverlayView &view);

    // The request field of the view's bar, if it is built.
    static QPlainTextEdit *field(OverlayView &view);

private:
    explicit AIBar(OverlayView &view);
    static AIBar &of(OverlayView &view);
    QPlainTextEdit *ensureField(OverlayView &view, HUDPanel &bar);

    QPointer<QPlainTextEdit> field_;
    QString text_;
};

} // namespace vistrel

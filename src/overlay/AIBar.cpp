/*
 * Builds the overlay's AI request bar and turns a typed request, a preset or the layer split into
 * a hand-off that runs once the capture has finished. The geometry is worked out first from plain
 * sizes by aiBarLayout(), in coordinates that start at the bottom left, and build() then applies
 * it to the widgets. One AIBar object hangs off each view as a child and keeps the request field
 * and its text, while the buttons are made anew for every build. The hand-offs come from the
 * view's services, and each is tested before it is called.
 */
#include "overlay/AIBar.h"

#include "ai/AIConfiguration.h"
#include "ai/AIPresets.h"
#include "core/Localization.h"
#include "hud/HUDPanel.h"
#include "hud/HudControls.h"
#include "hud/IconButton.h"
#include "hud/RowLayout.h"
#include "output/HandOffs.h"
#include "overlay/BarButton.h"
#include "overlay/OverlayView.h"
#include "overlay/SessionServices.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vistrel {

namespace {

constexpr qreal kRowHeight = 50;
constexpr qreal kPadding = 8;
constexpr qreal kSpacing = 4;
// 32 is one button line of 28 plus the gap of 4, so lines stacked at this step keep the same
// spacing as neighbours in a row.
constexpr qreal kLineStep = 32;
constexpr qreal kButtonLine = 28;

// The two-line request field: Return submits (there is no line break in a request); other
// keys it does not use, Escape among them, go on to the overlay.
class RequestField : public QPlainTextEdit {
public:
    RequestField(std::function<void()> submit, QWidget *parent)
        : QPlainTextEdit(parent), submit_(std::move(submit))
    {
        setObjectName(QStringLiteral("aiField"));
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // With both scroll bars off nothing takes width from the text, which the measuring in
        // aiBarFieldFit() relies on.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        setPlaceholderText(L(QStringLiteral("说说想怎么美化，回车交给 AI（不填就加精美背景）")));
        setStyleSheet(QStringLiteral(
            "QPlainTextEdit { background: rgba(255,255,255,22); color: rgba(255,255,255,235);"
            " border: 1px solid rgba(255,255,255,60); border-radius: 6px; font-size: 13px;"
            " selection-background-color: rgb(26,128,255); }"));
        QPalette pal = palette();
        pal.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 130));
        pal.setColor(QPalette::Text, QColor(255, 255, 255, 235));
        setPalette(pal);
        // aiBarFieldFit() reads this margin back from the document, so it can change here without
        // touching the measuring.
        document()->setDocumentMargin(3);
    }

protected:
    // Only the key is looked at, not the modifiers, so Shift+Return submits as well. Key_Enter is
    // the keypad's key.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            submit_();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            // An ignored key event travels on to the parent widgets; accepted here, Escape would
            // never reach the overlay.
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    std::function<void()> submit_;
};

// Qt's frame (origin top left) of a frame in the bar's points (origin bottom left).
QRect toQt(const QRectF &frame, qreal barHeight)
{
    return QRectF(frame.x(), barHeight - frame.y() - frame.height(), frame.width(), frame.height())
        .toRect();
}

} // namespace

// Tries one row first and falls back to several lines when the field would get less than minField.
// It touches no widgets, so the same inputs give the same frames. `lines` keeps its default of 1
// in the one-row case.
AIBarLayout aiBarLayout(const AIBarInputs &in)
{
    AIBarLayout out;
    const qreal n = qreal(in.buttons.size());
    qreal total = 0;
    for (const QSizeF &button : in.buttons)
        total += button.width();
    // The dictation and submit buttons with the gap before each.
    const qreal a =
        (in.dictationWidth > 0 ? in.dictationWidth + kSpacing : 0) + in.submitWidth + kSpacing;
    const qreal avail = std::min(in.viewWidth - 8, in.toolbarWidth);
    // The 24 is the padding at both ends (16) plus the gaps on either side of the separator (8).
    // With no dictation, submit 28, separator 9 and three buttons of 60, need is 9 + 32 + 24 + 180
    // + 8 = 253, so a minField of 140 fits one row from a width of 393. The max keeps the gap
    // count from going negative without buttons.
    const qreal need = in.separatorWidth + a + 24 + total + kSpacing * std::max<qreal>(n - 1, 0);

    const QSizeF button(in.submitWidth, in.buttonHeight);
    if (avail >= in.minField + need) {
        out.oneRow = true;
        const qreal fieldWidth = avail - need;
        QList<QSizeF> sizes{QSizeF(fieldWidth, in.fieldHeight)};
        if (in.dictationWidth > 0)
            sizes.append(QSizeF(in.dictationWidth, in.buttonHeight));
        sizes.append(button);
        sizes.append(QSizeF(in.separatorWidth, in.separatorHeight));
        sizes.append(in.buttons);
        const RowFrames row = rowFrames(sizes, kRowHeight, kPadding, kSpacing);
        // The frames come back in the order the sizes were appended, so the reads below must
        // follow that order and repeat the same dictation test; otherwise every later control gets
        // its neighbour's frame.
        qsizetype i = 0;
        out.field = row.frames[i++];
        if (in.dictationWidth > 0)
            out.dictation = row.frames[i++];
        out.submit = row.frames[i++];
        out.separator = row.frames[i++];
        while (i < row.frames.size())
            out.buttons.append(row.frames[i++]);
        out.size = QSizeF(avail, kRowHeight);
        return out;
    }

    const qreal rowWidth = avail - 16;
    // On a very narrow view the other controls can need more than the row has; the field then
    // keeps a width of 1 instead of a negative one.
    const qreal fieldWidth = std::max(rowWidth - a, 1.0);
    // Line 0 is the field's; the buttons flow onto the lines after it.
    QList<QList<int>> lines{{}, {}};
    qreal used = 0;
    for (int b = 0; b < int(in.buttons.size()); ++b) {
        const qreal w = in.buttons[b].width();
        // The gap counts only when a button already stands on the line, and an empty line takes
        // any button, so one wider than the row gets a line to itself. With a row of 200 and
        // buttons of 90, 90 and 60, the first two use 184 and the third, needing 248, starts a new
        // line.
        if (!lines.last().isEmpty() && used + kSpacing + w > rowWidth) {
            lines.append(QList<int>());
            used = 0;
        } else if (used > 0) {
            used += kSpacing;
        }
        lines.last().append(b);
        used += w;
    }
    out.lines = int(lines.size());
    // 54 is the default field height 38 with the padding of 8 above and below. One line of buttons
    // makes the bar 86 high, two make it 118.
    out.size = QSizeF(avail, (out.lines - 1) * kLineStep + 54);
    // Sized up front because the frames are stored by button index, which build() uses to match
    // them to its widgets.
    out.buttons.resize(in.buttons.size());
    for (int line = 0; line < out.lines; ++line) {
        // The origin is at the bottom, so the top line has the highest position: with three lines
        // the field's band starts at 72, the next at 40 and the last at 8.
        const int r = out.lines - 1 - line; // position from the bottom
        const qreal bandY = r * kLineStep + kPadding;
        const qreal bandHeight = line == 0 ? in.fieldHeight : kButtonLine;
        // Centres an item vertically in its band and moves x past it and the gap, so the order of
        // calls is the order from left to right. A button of 28 beside a field of 38 sits 5 above
        // the band's bottom.
        const auto place = [&](qreal &x, QSizeF size) {
            const QRectF frame(x, bandY + (bandHeight - size.height()) / 2, size.width(),
                               size.height());
            x += size.width() + kSpacing;
            return frame;
        };
        qreal x = kPadding;
        if (line == 0) {
            out.field = place(x, QSizeF(fieldWidth, in.fieldHeight));
            if (in.dictationWidth > 0)
                out.dictation = place(x, QSizeF(in.dictationWidth, in.buttonHeight));
            out.submit = place(x, button);
            continue;
        }
        for (const int b : std::as_const(lines[line]))
            out.buttons[b] = place(x, in.buttons[b]);
    }
    return out;
}

QPlainTextEdit *aiRequestField(std::function<void()> submit, QWidget *parent)
{
    return new RequestField(std::move(submit), parent);
}

AIBarFieldFit aiBarFieldFit(QPlainTextEdit &field)
{
    // The style sheet sets the field's font: measured after it applies, so that every
    // build of the bar measures alike.
    field.ensurePolished();
    const QString hint = field.placeholderText();
    const QFontMetricsF metrics(field.font());
    // The hint is drawn inside the frame, inset by the document margin at the left and top.
    const qreal margin = field.document()->documentMargin();
    const qreal frame = field.frameWidth();
    // The height is practically unlimited, so only the width decides how many lines the wrapped
    // hint takes.
    const auto height = [&](qreal textWidth) {
        return metrics.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, hint).height();
    };
    const qreal oneLine = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), 0, hint).height();
    // Two lines at most: the narrowest text width, found by halving (fewer lines never
    // need more width).
    int low = 1;
    int high = int(std::ceil(metrics.horizontalAdvance(hint))) + 1;
    // The width at `high` always fits: it starts wide enough for the whole hint on one line and
    // only moves to widths that passed. The limit of 2.5 line heights lies between two lines and
    // three, leaving room for rounding in the metrics.
    while (low < high) {
        const int mid = (low + high) / 2;
        if (height(mid) <= oneLine * 2.5)
            high = mid;
        else
            low = mid + 1;
    }
    AIBarFieldFit fit;
    fit.minWidth = high + margin + 2 * frame;
    fit.height = std::ceil(height(high) + margin + 2 * frame + 1);
    return fit;
}

// Only the typed request gets the sentence appended here; the first preset's prompt is returned as
// it stands. Text made of nothing but spaces counts as empty.
QString aiBarPrompt(const QString &typed)
{
    const QString request = typed.trimmed();
    if (request.isEmpty())
        return AIPresets::items().value(0).prompt;
    return request + QStringLiteral("。") + AIPresets::keep();
}

AIBar::AIBar(OverlayView &view) : QObject(&view) {}

// Finds the view's AIBar among its direct children or creates it. The constructor makes the view
// its parent, so the next call finds the same object and it is destroyed with the view.
AIBar &AIBar::of(OverlayView &view)
{
    if (auto *bar = view.findChild<AIBar *>(QString(), Qt::FindDirectChildrenOnly))
        return *bar;
    return *new AIBar(view);
}

// Null until build() has run for this view, and null again once the field is destroyed, because
// field_ is a QPointer.
QPlainTextEdit *AIBar::field(OverlayView &view)
{
    return of(view).field_.data();
}

QPlainTextEdit *AIBar::ensureField(OverlayView &view, HUDPanel &bar)
{
    if (!field_) {
        QPointer<OverlayView> guard(&view);
        field_ = aiRequestField(
            [guard] {
                if (guard)
                    submit(*guard);
            },
            &bar);
        // The text is restored before the signal is connected, so this does not run the handler.
        // From then on every edit is copied to text_, and a field destroyed with its bar can be
        // replaced without losing what was typed.
        field_->setPlainText(text_);
        connect(field_, &QPlainTextEdit::textChanged, this,
                [this] { text_ = field_ ? field_->toPlainText() : text_; });
    }
    // setParent() hides a widget, so build() has to show the field again afterwards.
    if (field_->parentWidget() != &bar)
        field_->setParent(&bar);
    return field_;
}

void AIBar::toggle(OverlayView &view)
{
    view.commitText();
    OverlayState &s = view.state();
    s.aiMode = !s.aiMode;
    if (view.aiButton())
        view.aiButton()->setOn(s.aiMode);
    if (s.aiMode) {
        // The request mode and a drawing tool exclude each other here: switching the mode on drops
        // the tool, while switching it off does not bring the old one back.
        s.tool = Tool::none;
        view.syncToolButtons();
    }
    view.optionsBar()->hide();
    view.rebuildOptionsBar();
    view.layoutControls();
    view.refresh();
    // Looked up only after the rebuild, since the field comes into being in build(). The mode is
    // tested too, because a field may still exist when the mode has just been switched off.
    QPlainTextEdit *input = field(view);
    if (s.aiMode && input)
        input->setFocus(Qt::OtherFocusReason);
    else
        view.setFocus(Qt::OtherFocusReason);
}

void AIBar::build(OverlayView &view, HUDPanel &bar)
{
    AIBar &self = of(view);
    QPlainTextEdit *input = self.ensureField(view, bar);

    auto *submitButton =
        new IconButton("arrow.up.circle.fill"_sym, L(QStringLiteral("交给 AI")), 28, 18, &bar);
    submitButton->setTint(QColor::fromRgbF(1, 0.8f, 0.3f));
    // The click handlers hold the view through this guard and do nothing once it is gone.
    QPointer<OverlayView> guard(&view);
    connect(submitButton, &QAbstractButton::clicked, &self, [guard] {
        if (guard)
            submit(*guard);
    });

    QList<QWidget *> buttons;
    const QList<AIPresets::Preset> &items = AIPresets::items();
    for (int i = 0; i < int(items.size()); ++i) {
        if (items[i].prompt.isEmpty())
            continue;
        QPushButton *button = barButton(items[i].title, &bar);
        // `i` is the index in the full preset list, as preset() expects; it differs from the
        // button's position when presets without a prompt were skipped.
        connect(button, &QAbstractButton::clicked, &self, [guard, i] {
            if (guard)
                preset(*guard, i);
        });
        buttons.append(button);
    }
    // The layer split is offered once the layer window exists.
    if (view.services().handOffs.splitLayers) {
        QPushButton *split = barButton(L(QStringLiteral("拆分图层")), &bar);
        split->setToolTip(
            L(QStringLiteral("把当前截图拆成可拖动的前景，使用所选 AI 接口补全背景（可能计费）")));
        connect(split, &QAbstractButton::clicked, &self, [guard] {
            if (guard)
                splitLayers(*guard);
        });
        buttons.append(split);
    }

    AIBarInputs in;
    in.viewWidth = view.width();
    in.toolbarWidth = view.toolbar()->width();
    // No system dictation on this platform: no dictation button.
    in.dictationWidth = 0;
    in.submitWidth = submitButton->width();
    in.buttonHeight = submitButton->height();
    for (const QWidget *button : std::as_const(buttons))
        in.buttons.append(QSizeF(button->size()));
    // The field shows its whole hint, on two lines where one is not enough: one row only
    // where the field keeps at least 140 points and that width; the field is as high as
    // two lines of the hint need (Chinese and Japanese lines are higher).
    const AIBarFieldFit fit = aiBarFieldFit(*input);
    in.minField = std::max<qreal>(140, fit.minWidth);
    in.fieldHeight = std::max<qreal>(38, fit.height);
    const AIBarLayout layout = aiBarLayout(in);

    if (layout.oneRow) {
        input->resize(int(layout.field.width()), int(layout.field.height()));
        QList<QWidget *> row{input, submitButton, separator(20, &bar)};
        row.append(buttons);
        // The height, padding and gap must equal kRowHeight, kPadding and kSpacing: the field's
        // width was computed with them, and other values would leave the row too wide or too
        // narrow.
        layoutRow(row, &bar, 50, 8, 4);
        for (QWidget *w : std::as_const(row))
            w->show();
    } else {
        // Everything but the field is made anew for each build.
        QList<QWidget *> keep{input, submitButton};
        keep.append(buttons);
        // The new buttons are already children of the bar, so they must be in `keep` along with
        // the field. Leftovers of the previous build are hidden at once, as deleteLater() removes
        // them only when control returns to the event loop.
        for (QWidget *child : bar.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!keep.contains(child)) {
                child->hide();
                child->deleteLater();
            }
        }
        const qreal h = layout.size.height();
        bar.resize(layout.size.toSize());
        input->setGeometry(toQt(layout.field, h));
        submitButton->setGeometry(toQt(layout.submit, h));
        for (int i = 0; i < int(buttons.size()); ++i)
            buttons[i]->setGeometry(toQt(layout.buttons[i], h));
        for (QWidget *child : std::as_const(keep))
            child->show();
    }
    bar.show();
}

void AIBar::submit(OverlayView &view)
{
    // The request is read before the capture ends.
    QPlainTextEdit *input = field(view);
    // Falls back to the remembered text when no field exists at the moment.
    const QString prompt = aiBarPrompt(input ? input->toPlainText() : of(view).text_);
    const auto open = view.services().handOffs.editWithAIPrompt;
    if (!open)
        return;
    // The callback holds copies of the hand-off and the prompt, so it needs neither the view nor
    // the field when it runs. Without a hand-off the function has returned above and the capture
    // goes on.
    view.finish(true, [open, prompt](const OverlayView::Finished &done) {
        open(done.image, done.scale, prompt, true);
    });
}

void AIBar::preset(OverlayView &view, int index)
{
    // The window adds the sentence that keeps the texts to a preset's prompt itself.
    const QString prompt = AIPresets::items().value(index).prompt;
    const auto open = view.services().handOffs.editWithAIPrompt;
    if (!open)
        return;
    view.finish(true, [open, prompt](const OverlayView::Finished &done) {
        open(done.image, done.scale, prompt, true);
    });
}

void AIBar::splitLayers(OverlayView &view)
{
    const HandOffs handOffs = view.services().handOffs;
    view.finish(false, [handOffs](const OverlayView::Finished &done) {
        // The key is read when the finished image arrives, not when the button is clicked.
        if (!AIClient::Configuration::current().key.isEmpty() && handOffs.splitLayers)
            handOffs.splitLayers(done.image);
        else if (handOffs.editWithAI)
            // Without a key the AI window opens first, where one can be entered.
            handOffs.editWithAI(done.image, done.scale);
    });
}

} // namespace vistrel

/*
 * Splits an image into movable layers with the help of an AI service and shows them in a small
 * editor window. The question's answer leads to start, which makes a window and has run launch the
 * pipeline coroutine; heavy image work goes to the thread pool, and the window is touched only
 * between waits. The pipeline reports through setMessage until showEditor replaces that line with
 * the canvas and the layer list. The task is handed the window's cancel token, which is cancelled
 * when the window closes or is destroyed. Widgets are placed by hand in layOut, so a change of
 * text or size has to be followed by a call to it.
 */
#include "layers/AILayerWindow.h"

#include "ai/AIClient.h"
#include "ai/AIError.h"
#include "ai/DesignElements.h"
#include "core/Coroutines.h"
#include "core/Localization.h"
#include "core/WorkPool.h"
#include "gfx/DarkPalette.h"
#include "gfx/PlainText.h"
#include "layers/LayerCanvas.h"
#include "layers/LayerRow.h"
#include "output/Output.h"
#include "platform/WindowActivation.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <optional>

namespace vistrel {

namespace {

constexpr QSize contentSize(820, 610);
constexpr QSize minimumContent(620, 420);
// Distance between the tops of two rows; the list's height is the number of rows times this.
constexpr int rowPitch = 50;
constexpr int panelWidth = 190;
// The list's scroll bar (its style sheet's width); the rows leave it room when it shows.
constexpr int scrollBarWidth = 8;
// The longest side of the image sent to the design-element locator.
constexpr int locatorSide = 1536;

QString buttonStyle()
{
    return QStringLiteral(
        "QPushButton { color: white; background: rgb(74,74,74); border: 1px solid rgb(96,96,96);"
        " border-radius: 5px; padding: 0 10px; }"
        "QPushButton:hover { background: rgb(88,88,88); }"
        "QPushButton:pressed { background: rgb(60,60,60); }");
}

// Changes one role in a copy of the widget's own palette, so its other colours stay as they were.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

void setSecondary(QLabel *label)
{
    setTextColor(label, QColor(255, 255, 255, 140));
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *made = new QPushButton(menuTitle(text), parent);
    made->setStyleSheet(buttonStyle());
    QFont font = made->font();
    font.setPixelSize(13);
    made->setFont(font);
    return made;
}

// The result of the analysis on the thread pool: a draft, or the message to show.
struct Analysis {
    std::optional<LayerDraft> draft;
    QString error;
};

// Runs on a pool thread and turns exceptions into text, so the waiting task gets a plain value and
// raises the error again on its own side. The presence of the list picks the kind of split, not
// its length: an empty list still goes to design, which then finds nothing to extract and throws.
Analysis analyse(const QImage &image, const std::optional<QList<AIClient::DesignElement>> &elements,
                 const LayerServices &services)
{
    try {
        if (elements)
            return {LayerDraft::design(image, *elements, services), {}};
        return {LayerDraft::make(image, services), {}};
    } catch (const AIError &error) {
        return {std::nullopt, error.message()};
    } catch (const std::exception &error) {
        return {std::nullopt, QString::fromUtf8(error.what())};
    }
}

// The same pattern as Analysis for the blending step: without a background, the error holds the
// message to show.
struct Filled {
    std::optional<QImage> background;
    QString error;
};

// The split, from the mode to the editor. The window may close at any wait; after each
// the task checks it is still there and not cancelled before touching it. The analysis is
// not stopped by a close: its result is dropped.
QCoro::Task<> pipeline(QPointer<AILayerWindow> window, QImage image, AIClient::Configuration config,
                       SplitMode mode, LayerServices services, AICancel cancel)
{
    // Both tests are needed. The pointer turns null once the window is destroyed, while the token
    // covers a closed window whose deletion is still pending.
    auto gone = [&] { return !window || cancel.isCancelled(); };
    try {
        // Checked before anything is sent: the analysis cannot run without it.
        LayerDraft::requireSegmenter(services);
        // Stays empty in foreground mode, and that is what makes analyse choose the foreground
        // split.
        std::optional<QList<AIClient::DesignElement>> elements;
        if (mode == SplitMode::designElements) {
            window->setMessage(L(QStringLiteral("正在用 Gemini 定位设计元素…")));
            QFuture<std::optional<QByteArray>> encoding =
                QtConcurrent::run(workPool(), [image]() -> std::optional<QByteArray> {
                    // Encoding and shrinking run on the pool with their own copy of the image
                    // handle; an empty result stands for a picture that could not be encoded.
                    const std::optional<QByteArray> png = Output::png(image);
                    if (!png)
                        return std::nullopt;
                    return AIClient::limit(*png, locatorSide);
                });
            const std::optional<QByteArray> png = co_await encoding;
            if (gone())
                co_return;
            if (!png)
                throw AIError(L(QStringLiteral("无法读取图片")));
            QCoro::Task<QList<AIClient::DesignElement>> locating =
                AIClient::designElements(*png, config, cancel);
            elements = co_await locating;
        }
        // Covers the wait for the locator; in foreground mode nothing has been awaited yet.
        if (gone())
            co_return;

        // The lambda holds copies, so the worker reads neither the window nor this task's local
        // variables.
        QFuture<Analysis> analysing = QtConcurrent::run(
            workPool(), [image, elements, services] { return analyse(image, elements, services); });
        const Analysis analysis = co_await analysing;
        if (gone())
            co_return;
        // Raising the worker's message here sends every failed step through the same handlers at
        // the end, where the window is checked before it is used.
        if (!analysis.draft)
            throw AIError(analysis.error);
        const LayerDraft &draft = *analysis.draft;

        window->setMessage(L(QStringLiteral("正在用所选 AI 接口补全背景…")));
        // The service receives the guide with the marked areas, not the plain source, and is given
        // the source's width and height so that the reply can lie behind the cut-out subjects.
        QCoro::Task<QByteArray> filling =
            AIClient::edit(draft.guide, AILayerWindow::repairPrompt(), draft.source.width(),
                           draft.source.height(), config, cancel);
        const QByteArray reply = co_await filling;
        if (gone())
            co_return;

        // Decoding and blending a full image is work for the thread pool.
        QFuture<Filled> blending = QtConcurrent::run(workPool(), [draft, reply]() -> Filled {
            try {
                return {draft.background(reply), {}};
            } catch (const AIError &error) {
                return {std::nullopt, error.message()};
            }
        });
        const Filled filled = co_await blending;
        if (gone())
            co_return;
        if (!filled.background)
            throw AIError(filled.error);
        // No wait lies between the last check and this call, so the window is still there.
        window->showEditor(*filled.background, draft.subjects);
    } catch (const AIError &error) {
        // An exception can leave a wait directly and bypass the check that follows it, so the
        // window is tested again. A cancelled request is not shown as an error.
        if (!gone() && !error.isCancelled())
            window->setMessage(error.message());
    } catch (const std::exception &error) {
        if (!gone())
            window->setMessage(QString::fromUtf8(error.what()));
    }
}

} // namespace

// The text names bright magenta as the mark to repaint, so it has to agree with the colour used in
// the guide. It also asks for unchanged proportions, view and framing, because the reply goes
// behind subjects that keep their positions.
QString AILayerWindow::repairPrompt()
{
    return QStringLiteral(
        "只修复图中亮品红色遮挡标记的区域，用周围背景自然补齐。不要保留或重画被遮挡的前"
        "景主体。其他区域和图片尺寸比例保持不变，不改变视角，不裁切，不加文字。只返回一"
        "张补全后的背景图。");
}

QMessageBox *AILayerWindow::open(const QImage &image, const AIClient::Configuration &config,
                                 const LayerServices &services)
{
    auto *question = new QMessageBox();
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setIcon(QMessageBox::Question);
    question->setWindowTitle(L(QStringLiteral("AI 图层编辑")));
    question->setText(L(QStringLiteral("选择拆分方式")));
    // The question speaks of the ways it offers: design elements only with Gemini.
    if (config.provider == AIProvider::gemini)
        question->setInformativeText(
            L(QStringLiteral("前景拆分适合人物和物体。设计元素拆分适合海报，可尝试拆出标题、图标和"
                             "装饰。两种方式都使用 "
                             "AI 补全背景；设计元素模式还会调用 Gemini 定位。")));
    else
        question->setInformativeText(
            L(QStringLiteral("前景拆分适合人物和物体，会使用 AI 补全背景。")));
    QPushButton *foreground =
        question->addButton(menuTitle(L(QStringLiteral("按前景拆分"))), QMessageBox::AcceptRole);
    // Stays null for other services, and the click handler tests for that before comparing.
    QPushButton *design = nullptr;
    if (config.provider == AIProvider::gemini)
        design = question->addButton(menuTitle(L(QStringLiteral("按设计元素拆分"))),
                                     QMessageBox::AcceptRole);
    QPushButton *cancel =
        question->addButton(menuTitle(L(QStringLiteral("取消"))), QMessageBox::RejectRole);
    // Escape counts as cancel. That button matches neither branch of the handler, so no window is
    // opened.
    question->setEscapeButton(cancel);
    question->setDefaultButton(foreground);
    // The answer comes after this function has returned, so the handler keeps its own image,
    // configuration and services instead of references to the arguments.
    QObject::connect(question, &QMessageBox::buttonClicked, question,
                     [image, config, services, foreground, design](QAbstractButton *clicked) {
                         if (clicked == foreground)
                             start(image, config, SplitMode::foreground, services);
                         else if (design && clicked == design)
                             start(image, config, SplitMode::designElements, services);
                     });
    // Shows the question without an event loop of its own: control returns at once and the answer
    // arrives through buttonClicked.
    question->open();
    // Asked from the overlay or a hotkey: the window manager is asked with the server's
    // time, so the question comes to the front with the keyboard.
    vistrel::activateWindow(question);
    return question;
}

// Makes the window first and then runs the split in it. The window deletes itself when closed, so
// a caller that keeps the returned pointer has to allow for it going away, for instance with a
// QPointer.
AILayerWindow *AILayerWindow::start(const QImage &image, const AIClient::Configuration &config,
                                    SplitMode mode, const LayerServices &services)
{
    auto *window = new AILayerWindow();
    vistrel::activateWindow(window);
    window->run(image, config, mode, services);
    return window;
}

AILayerWindow::AILayerWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(L(QStringLiteral("AI 图层编辑")));
    setPalette(darkPalette(palette(), {.window = QColor(36, 36, 36),
                                       .text = QColor(235, 235, 235),
                                       .base = QColor(28, 28, 28),
                                       .button = QColor(74, 74, 74),
                                       .buttonText = QColor(255, 255, 255),
                                       .highlight = QColor::fromRgbF(0.17f, 0.35f, 0.57f)}));
    setAutoFillBackground(true);
    resize(contentSize);
    setMinimumSize(minimumContent);
    // rect() already has the size set above, so the resize must come first. On a free area of 1920
    // × 1080 at the origin the window goes to (959 - 409, 539 - 304) = (550, 235).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Foreground mode keeps this text during its analysis; design mode replaces it when the
    // pipeline begins to locate elements.
    message_ = new QLabel(L(QStringLiteral("正在识别前景…")), this);
    // Service messages and error pages are shown as they are.
    showPlain(message_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = message_->font();
    font.setPixelSize(14);
    message_->setFont(font);
    layOut();
}

// Covers a window destroyed without a close event, for example by a plain delete.
AILayerWindow::~AILayerWindow()
{
    cancel_.cancel();
}

void AILayerWindow::run(QImage image, AIClient::Configuration config, SplitMode mode,
                        LayerServices services)
{
    // Raised before the launch, so a task that ends at once cannot have its reset overwritten.
    running_ = true;
    QPointer<AILayerWindow> self(this);
    // The task runs on by itself; it only reports that it ended.
    launch(pipeline(self, std::move(image), std::move(config), mode, std::move(services), cancel_),
           this, [this] { running_ = false; });
}

QString AILayerWindow::message() const
{
    return message_ ? message_->text() : QString();
}

// Does nothing once the editor has replaced the line. The layout is redone because a longer text
// may need a taller label.
void AILayerWindow::setMessage(const QString &text)
{
    if (!message_)
        return;
    message_->setText(text);
    layOut();
}

QString AILayerWindow::panelTitle() const
{
    return title_ ? title_->text() : QString();
}

QString AILayerWindow::panelSubtitle() const
{
    return subtitle_ ? subtitle_->text() : QString();
}

// Builds the editor around the subjects' list index, which links a row, its click handler and the
// canvas selection. Meant to be called once per window, since it adds widgets and rows without
// removing earlier ones.
void AILayerWindow::showEditor(const QImage &background, const QList<LayerSubject> &subjects)
{
    delete message_;
    // layOut, message and setMessage test this pointer to tell which state the window is in, so it
    // must not be left dangling.
    message_ = nullptr;
    const int n = int(subjects.size());

    canvas_ = new LayerCanvas(background, subjects, this);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("layerPanel"));
    panel_->setStyleSheet(
        QStringLiteral("#layerPanel { background: rgb(38,38,38); border-radius: 8px; }"));
    // The title counts the background too: three subjects give 4 here and 3 in the subtitle.
    title_ = new QLabel(LF(QStringLiteral("图层（%@）"), {QString::number(n + 1)}), panel_);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    setTextColor(title_, QColor(235, 235, 235));
    subtitle_ =
        new QLabel(LF(QStringLiteral("%@ 个可移动图层 · 1 个背景"), {QString::number(n)}), panel_);
    subtitle_->setWordWrap(true);
    QFont small = subtitle_->font();
    small.setPixelSize(11);
    subtitle_->setFont(small);
    setSecondary(subtitle_);

    list_ = new QScrollArea(panel_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // A thin light bar over the rows, in place of the platform's.
    list_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,70); border-radius: 4px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    const int listWidth = panelWidth - 16;
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    listView_ = new QWidget();
    listView_->setFixedSize(listWidth, (n + 1) * rowPitch);
    for (int i = 0; i < n; ++i) {
        const QString title = subjects[i].name
                                  ? *subjects[i].name
                                  : LF(QStringLiteral("前景 %@"), {QString::number(i + 1)});
        auto *row = new LayerRow(title, subjects[i].image, listWidth, i, listView_);
        // Rows run in reverse, with the last subject at the top. For three subjects, index 2 is at
        // y = 0, index 0 at 100 and the background at 150.
        row->move(0, (n - 1 - i) * rowPitch);
        connect(row, &QAbstractButton::clicked, this, [this, i] { selectLayer(i); });
        layerRows_.append(row);
    }
    backgroundRow_ =
        new LayerRow(L(QStringLiteral("背景（固定）")), background, listWidth, -1, listView_);
    backgroundRow_->move(0, n * rowPitch);
    // Disabled, so it cannot be clicked, and kept out of layerRows_, so a selection never
    // highlights it.
    backgroundRow_->setEnabled(false);
    list_->setWidget(listView_);

    QPointer<AILayerWindow> self(this);
    // The canvas reports a selection made on the image through this callback; the guarded pointer
    // turns a call after the window is gone into nothing.
    canvas_->selectedLayerChanged = [self](int index) {
        if (self)
            self->updateLayerSelection(index);
    };
    // The callback was set only after the canvas was made, so the current selection is read once
    // by hand.
    updateLayerSelection(canvas_->selected());

    reset_ = button(L(QStringLiteral("复位当前层")), this);
    connect(reset_, &QPushButton::clicked, this, &AILayerWindow::resetLayer);
    hint_ = new QLabel(L(QStringLiteral("点击图片或右侧列表选择前景，再拖动")), this);
    hint_->setWordWrap(true);
    QFont hintFont = hint_->font();
    hintFont.setPixelSize(12);
    hint_->setFont(hintFont);
    setSecondary(hint_);
    save_ = button(L(QStringLiteral("保存合成图…")), this);
    connect(save_, &QPushButton::clicked, this, [this] { saveComposite(); });

    layOut();
    // Children added to a window that is already visible stay hidden until shown. The labels and
    // the list inside the panel appear along with it.
    for (QWidget *widget : {static_cast<QWidget *>(canvas_), static_cast<QWidget *>(panel_),
                            static_cast<QWidget *>(reset_), static_cast<QWidget *>(hint_),
                            static_cast<QWidget *>(save_)})
        widget->show();
}

// Computes every position from the current window size. A non-null canvas_ is taken to mean that
// all editor widgets exist, so showEditor must not reach this method before the last of them is
// made.
void AILayerWindow::layOut()
{
    const int W = width(), H = height();
    // The inner max keeps the upper bound from falling below 64, as std::clamp requires. At a
    // height of 610 the label may take 64 to 586 pixels.
    if (message_) {
        // A long error (a service's own message) grows the label instead of being cut.
        const int height = std::clamp(message_->heightForWidth(W - 96), 64, std::max(64, H - 24));
        message_->setGeometry(48, (H - height) / 2, W - 96, height);
    }
    if (!canvas_)
        return;
    // 226 is the panel's 190 plus three gaps of 12, and 62 is the top gap plus a strip of 50 for
    // the buttons. At 820 × 610 the canvas is 594 × 548 and the panel starts at 618; right() is
    // the last pixel inside, hence the extra 1.
    canvas_->setGeometry(12, 12, W - 226, H - 62);
    const int h = H - 62;
    panel_->setGeometry(canvas_->geometry().right() + 1 + 12, 12, panelWidth, h);
    title_->setGeometry(12, 11, panelWidth - 24, 18);
    const int subtitleHeight = std::max(16, subtitle_->heightForWidth(panelWidth - 24));
    subtitle_->setGeometry(12, 33, panelWidth - 24, subtitleHeight);
    // A subtitle of 16 pixels gives 33 + 16 + 9 = 58, the usual top; one wrapped to 30 moves the
    // list down to 72.
    const int listTop = std::max(58, 33 + subtitleHeight + 9);
    const int listHeight = std::max(0, h - listTop - 8);
    list_->setGeometry(8, listTop, panelWidth - 16, listHeight);
    // Rows that do not all fit leave the scroll bar its room beside them instead of being
    // cut by it.
    const int rowWidth =
        listView_->height() > listHeight ? panelWidth - 16 - scrollBarWidth : panelWidth - 16;
    // At the default height the list has 482 pixels: eight subjects and the background need 450
    // and keep rows of 174, while nine need 500 and get 166. The widths are touched only when this
    // changes.
    if (listView_->width() != rowWidth) {
        listView_->setFixedWidth(rowWidth);
        for (LayerRow *row : std::as_const(layerRows_))
            row->setFixedWidth(rowWidth);
        backgroundRow_->setFixedWidth(rowWidth);
    }

    // The buttons are at least as wide as designed and as wide as their text needs.
    auto buttonWidth = [](QPushButton *b, int designed) {
        // The extra 30 has to cover the padding and border from buttonStyle, 11 pixels on each
        // side.
        return std::max(designed, b->fontMetrics().horizontalAdvance(b->text()) + 30);
    };
    const int resetWidth = buttonWidth(reset_, 102);
    const int saveWidth = buttonWidth(save_, 114);
    reset_->setGeometry(12, H - 38, resetWidth, 26);
    save_->setGeometry(W - 12 - saveWidth, H - 38, saveWidth, 26);
    const int hintLeft = 12 + resetWidth + 10;
    // The hint takes what is left between the buttons, down to nothing in a narrow window.
    const int hintWidth = std::max(0, save_->x() - 10 - hintLeft);
    const int hintHeight = std::min(44, std::max(18, hint_->heightForWidth(hintWidth)));
    // H - 25 is the middle line of the 26-pixel buttons. The cap of 44 keeps the hint within the
    // 50-pixel strip under the canvas.
    hint_->setGeometry(hintLeft, H - 25 - hintHeight / 2, hintWidth, hintHeight);
}

void AILayerWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// Serves clicks on the rows. The highlights are set here as well, so they do not depend on the
// canvas reporting a selection made from outside.
void AILayerWindow::selectLayer(int index)
{
    if (!canvas_)
        return;
    canvas_->setSelected(index);
    updateLayerSelection(index);
}

// An index that no row carries clears all highlights.
void AILayerWindow::updateLayerSelection(int index)
{
    for (LayerRow *row : layerRows_)
        row->setHighlighted(row->tag() == index);
}

void AILayerWindow::resetLayer()
{
    if (canvas_)
        canvas_->resetSelected();
}

QFileDialog *AILayerWindow::saveComposite()
{
    if (!canvas_)
        return nullptr;
    const QImage composite = canvas_->exportImage();
    if (composite.isNull())
        return nullptr;
    return Output::saveAs(composite);
}

void AILayerWindow::closeEvent(QCloseEvent *event)
{
    // The object outlives this event because its deletion is deferred; cancelling now makes the
    // task leave the window alone from here on.
    cancel_.cancel();
    QWidget::closeEvent(event);
}

} // namespace vistrel

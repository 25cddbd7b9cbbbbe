/*
 * Edits one image through the AI service and offers the outcome for comparing, copying, saving,
 * pinning or splitting. run() checks the prompt, saves the settings and starts the run object,
 * whose signals then drive the window: runBegan() makes it busy, runFinished() takes in the images
 * and ends the busy state. result() finds the image by the selected variant, and both the preview
 * and the actions go through it. The window has no parent and deletes itself after closing, once
 * no run is under way.
 */
#include "aiwindow/AIWindow.h"

#include "ai/AIError.h"
#include "aiwindow/AIChip.h"
#include "aiwindow/AIConfigPanel.h"
#include "aiwindow/AIPromptView.h"
#include "aiwindow/AIResultActions.h"
#include "aiwindow/AIRun.h"
#include "aiwindow/AIStatusLine.h"
#include "aiwindow/AIStyle.h"
#include "aiwindow/BusySpinner.h"
#include "aiwindow/ImageStage.h"
#include "capture/OwnWindows.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "gfx/PlainText.h"
#include "platform/WindowActivation.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>

#include <QCoroTask>

#include <algorithm>
#include <utility>

namespace vistrel {

namespace {

QString hintText()
{
    return L(QStringLiteral("选一个效果，或者直接写要求，一般 10～30 秒"));
}

QString number(qsizetype n)
{
    return QString::number(n);
}

// Compares exactly, so a preset's prompt with even one character edited no longer counts as a
// preset.
bool isPresetPrompt(const QString &prompt)
{
    const QList<AIPresets::Preset> &items = AIPresets::items();
    return std::any_of(items.begin(), items.end(),
                       [&](const AIPresets::Preset &p) { return p.prompt == prompt; });
}

} // namespace

AIWindow *AIWindow::open(const QImage &image, qreal scale, AIWindowServices services,
                         const QString &prompt, bool autoRun)
{
    if (image.isNull())
        return nullptr;
    // A zero, negative, infinite or NaN scale falls back to 1, one pixel per point.
    auto *window =
        new AIWindow(image, scale > 0 && std::isfinite(scale) ? scale : 1, std::move(services));
    OwnWindows::add(window);
    // The overlay's hot key or a pin's menu came before: ask the window manager with the
    // server's time, so its focus-stealing prevention lets the window have the keyboard.
    vistrel::activateWindow(window);

    // A null prompt leaves the text the constructor chose: the last prompt used, or the first
    // preset.
    if (!prompt.isNull()) {
        const QString shown = AIPresets::display(prompt);
        // A request handed in with the sentence that keeps the texts keeps it when sent.
        if (prompt.contains(AIPresets::keep()) && !shown.isEmpty() && !isPresetPrompt(shown))
            window->keptPrompt_ = shown;
        window->setPromptText(shown);
    }
    // Without a key autoRun is ignored and the prompt gets the keyboard, as in a plain opening.
    if (autoRun && !Prefs::aiKey().isEmpty()) {
        window->run();
        return window;
    }
    window->promptView_->setFocus(Qt::OtherFocusReason);
    return window;
}

AIWindow::AIWindow(const QImage &image, qreal scale, AIWindowServices services)
    : QWidget(nullptr, Qt::Window), source_(image), scale_(scale), services_(std::move(services))
{
    // Closing this window must not count as closing the program's last window, which would make Qt
    // quit.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(L(QStringLiteral("AI 美化")));
    setPalette(AIStyle::windowPalette(palette()));
    setAutoFillBackground(true);
    setMinimumSize(initialWidth, initialHeight);
    resize(initialWidth, initialHeight);

    imageBox_ = new ImageStage(this);
    imageBox_->setObjectName(QStringLiteral("aiStage"));

    // The controls have to exist before the calls further down: setPromptText() uses the prompt
    // view and the preset chips, showResult() reads the variant list, and makeLayout() places them
    // all, the settings panel included.
    makePromptRow();
    makePresetRow();
    makeResultControls();
    makeBusyCard();

    configPanel_ = new AIConfigPanel(this);
    connect(configPanel_, &AIConfigPanel::doneClicked, this, &AIWindow::toggleConfig);
    configPanel_->setVisible(Prefs::aiKey().isEmpty());

    run_ = new AIRun(this);
    connect(run_, &AIRun::began, this, &AIWindow::runBegan);
    connect(run_, &AIRun::requestStarted, this, [this](qsizetype index, qsizetype total) {
        busyText_->setText(AIRun::progressText(index, total));
    });
    connect(run_, &AIRun::ended, this, &AIWindow::runFinished);

    QString prompt = AIPresets::display(Prefs::aiLastPrompt());
    // value(0) yields an empty preset rather than failing should the list be empty.
    if (prompt.isEmpty())
        prompt = AIPresets::items().value(0).prompt;
    setPromptText(prompt);
    setStatus(Prefs::aiKey().isEmpty() ? L(QStringLiteral("先填写接口设置")) : hintText());
    showResult(false);
    makeLayout();

    // With no screen under the pointer, the position is left to the window manager.
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        setScreen(screen);
        move(screen->availableGeometry().center() - rect().center());
    }
}

AIWindow::~AIWindow()
{
    // The run is a child object, destroyed only in the base class destructor when this class's
    // members are already gone, so it is stopped while they still exist.
    run_->cancel();
}

bool AIWindow::isRunning() const
{
    return run_->isRunning();
}

void AIWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A chip's text changed since the last layout (a language, the run chip) counts at once,
    // not only once the event loop comes round.
    layout()->activate();
}

void AIWindow::keyPressEvent(QKeyEvent *event)
{
    // Return runs from anywhere in the window (a settings field passes it on), as the run
    // chip's key; the prompt handles its own.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        if (runButton_->isEnabled())
            run();
        // Accepted even while the run chip is disabled, so Return during a run goes no further.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString AIWindow::promptText() const
{
    return promptView_->toPlainText();
}

void AIWindow::setPromptText(const QString &text)
{
    promptView_->setPlainText(text);
    promptView_->moveCursor(QTextCursor::End);
    updatePresetHighlight();
}

void AIWindow::updatePresetHighlight()
{
    // Spaces and line breaks around the prompt do not matter here, just as run() trims them before
    // sending. A chip's tag is its preset's index.
    const QString prompt = promptText().trimmed();
    const QList<AIPresets::Preset> &items = AIPresets::items();
    for (AIChip *chip : std::as_const(presets_))
        chip->setOn(items.value(chip->tag()).prompt == prompt);
}

void AIWindow::setStatus(const QString &text, const QString &tip)
{
    status_->setStatus(text, tip);
}

QString AIWindow::statusText() const
{
    return status_->status();
}

QString AIWindow::statusToolTip() const
{
    return status_->detail();
}

QString AIWindow::busyText() const
{
    return busyText_->text();
}

bool AIWindow::busyCardVisible() const
{
    // isHidden() tells whether the card itself was hidden, so the answer holds even while the
    // window is not on screen; isVisible() would be false then.
    return !busyCard_->isHidden();
}

bool AIWindow::configVisible() const
{
    return !configPanel_->isHidden();
}

void AIWindow::showConfig(bool shown)
{
    configPanel_->setVisible(shown);
    if (shown) {
        configPanel_->raise();
        configPanel_->focusKey();
    }
}

void AIWindow::toggleConfig()
{
    // Read before showConfig() changes it. Closing the panel is what saves its fields and
    // refreshes the status, since a key may have been entered or removed.
    const bool shown = configPanel_->isHidden();
    showConfig(shown);
    if (!shown) {
        configPanel_->save();
        setStatus(Prefs::aiKey().isEmpty() ? L(QStringLiteral("先填写接口设置")) : hintText());
        promptView_->setFocus(Qt::OtherFocusReason);
    }
}

void AIWindow::setBusy(bool busy)
{
    runButton_->setEnabled(!busy);
    // Once a run has ended the chip offers another go, whatever the outcome.
    runButton_->setText(busy ? L(QStringLiteral("处理中…")) : L(QStringLiteral("再来一次")));
    if (busy)
        spinner_->start();
    else
        spinner_->stop();
    busyCard_->setVisible(busy);
    imageBox_->setBusy(busy);
}

void AIWindow::run()
{
    if (run_->isRunning())
        return;
    const QString prompt = promptText().trimmed();
    if (prompt.isEmpty()) {
        setStatus(L(QStringLiteral("请先写要求")));
        return;
    }
    // What is typed in the settings counts from this moment, the key included.
    configPanel_->save();
    // Checked after the save above, so a key typed a moment ago is found without closing the panel
    // first.
    if (Prefs::aiKey().isEmpty()) {
        showConfig(true);
        setStatus(L(QStringLiteral("先填写接口设置")));
        return;
    }
    const AIClient::Configuration config = AIClient::Configuration::current();
    // The list index counts from 0, so index 3 asks for 4 images; no selection (-1) asks for 1.
    const int n = std::max(0, count_->currentIndex()) + 1;
    // The keep sentence was stripped for display and is put back only if the prompt still matches
    // what was handed in. Any edit, or room mode, sends the text just as it reads.
    const QString sent = !roomMode_ && !keptPrompt_.isEmpty() && prompt == keptPrompt_
                             ? prompt + AIPresets::keep()
                             : prompt;
    // Remembered once the run begins: an image that cannot be encoded changes nothing.
    runPrompt_ = roomMode_ ? QString() : prompt;
    run_->start(source_, AIPresets::requests(sent, n, roomMode_), config);
}

std::function<std::optional<QByteArray>(const QImage &)> &AIWindow::pngEncoder()
{
    return AIRun::pngEncoder();
}

void AIWindow::runBegan(qsizetype total)
{
    // Empty in room mode, so the room prompt does not replace the remembered one.
    if (!runPrompt_.isEmpty())
        Prefs::setAiLastPrompt(runPrompt_);
    showConfig(false);
    setBusy(true);
    setStatus(LF(QStringLiteral("生成 %@ 张"), {number(total)}));
    busyText_->setText(L(QStringLiteral("AI 正在处理…")));
    Q_EMIT runStarted();
}

void AIWindow::runFinished(const AIRunOutcome &outcome)
{
    // A run that never began did not make the window busy, so there is no busy state to undo.
    if (outcome.began) {
        if (const std::optional<AIRunOutcome::Status> status = outcome.status())
            setStatus(status->text, status->detail);
        if (outcome.showsResults())
            showResults(outcome.made, outcome.images);
        setBusy(false);
    }
    // A receiver of runEnded() may delete the window, so it is touched afterwards only if it still
    // exists. If it was closed during the run, closeEvent() left the deletion to this point.
    QPointer<AIWindow> self(this);
    Q_EMIT runEnded();
    if (self && self->closed_)
        self->deleteLater();
}

void AIWindow::showResults(QList<AIPresets::Request> titles, QList<QImage> images)
{
    // Entry i of the variant list stands for image i, which result() relies on, so titles and
    // images must come in the same order. Refilling the list does not call variantChanged(), as
    // that is connected to activated(), which only a user's choice emits.
    results_ = images;
    variants_->clear();
    for (const AIPresets::Request &request : titles)
        variants_->addItem(request.title);
    variants_->setCurrentIndex(0);
    variants_->setVisible(results_.size() >= 2);
    sourceChip_->show();
    resultChip_->show();
    // Pin, save and copy; the pin only where pins exist.
    pinChip_->setVisible(bool(services_.pin));
    saveChip_->show();
    copyChip_->show();
    layout()->activate();
    showResult(true);
}

std::optional<QImage> AIWindow::result() const
{
    const int index = variants_->currentIndex();
    // Before the first results the list is empty and its index is -1, which gives no image.
    if (index < 0 || index >= int(results_.size()))
        return std::nullopt;
    return results_[index];
}

void AIWindow::showResult(bool showResult)
{
    // Results are shown at scale 1, the source at its own scale. Asking for a result when there is
    // none shows the source.
    if (const std::optional<QImage> shown = result(); showResult && shown)
        imageBox_->setImage(*shown, 1);
    else
        imageBox_->setImage(source_, scale_);
    sourceChip_->setOn(!showResult);
    resultChip_->setOn(showResult);
}

void AIWindow::compareClicked(int tag)
{
    showResult(tag == 1);
}

void AIWindow::variantChanged()
{
    // Choosing a variant while the source is on view also switches the preview to the result.
    showResult(true);
}

void AIWindow::presetClicked(int index)
{
    // Leaves room mode but keeps the chosen count.
    roomMode_ = false;
    roomPreset_->setOn(false);
    setPromptText(AIPresets::items().value(index).prompt);
    promptView_->setFocus(Qt::OtherFocusReason);
}

void AIWindow::roomClicked()
{
    roomMode_ = !roomMode_;
    roomPreset_->setOn(roomMode_);
    // Index 3 is four images and index 0 is one. Switching room mode off brings back the first
    // preset, not the text that stood there before.
    count_->setCurrentIndex(roomMode_ ? 3 : 0);
    setPromptText(roomMode_ ? AIPresets::room() : AIPresets::items().value(0).prompt);
    promptView_->setFocus(Qt::OtherFocusReason);
}

void AIWindow::copyResult()
{
    // Works on the selected variant even while the preview shows the source; saving and pinning do
    // the same.
    if (const std::optional<QImage> image = result())
        AIResultActions::copy(*image);
}

void AIWindow::saveResult(bool saveAs)
{
    if (const std::optional<QImage> image = result())
        AIResultActions::save(*image, saveAs, this);
}

void AIWindow::pinResult()
{
    if (const std::optional<QImage> image = result())
        AIResultActions::pin(*image, services_.pin);
}

QRectF AIWindow::pinFrame(QSize pixels, QPointF pointer, const ScreenLayout &layout)
{
    return AIResultActions::pinFrame(pixels, pointer, layout);
}

void AIWindow::splitLayers()
{
    const auto &split = services_.splitLayers;
    if (run_->isRunning() || !split)
        return;
    const std::optional<QImage> shown = result();
    // Unlike the other actions, this takes what the preview shows: the selected result if that
    // side is on, else the source.
    const QImage image = resultChip_->isOn() && shown ? *shown : source_;
    configPanel_->save();
    if (!AIClient::Configuration::current().key.isEmpty()) {
        split(image);
        return;
    }
    // Skipped when the panel is already open, since showConfig() would move the keyboard focus to
    // the key field again.
    if (configPanel_->isHidden())
        showConfig(true);
}

void AIWindow::closeEvent(QCloseEvent *event)
{
    // Set before the cancel, so that runFinished() sees it whenever the run ends and deletes the
    // window.
    closed_ = true;
    // The reply under way is dropped and nothing more is sent.
    run_->cancel();
    configPanel_->save();
    QWidget::closeEvent(event);
    // If the run is still winding down, the window has to stay until runFinished() has been
    // called.
    if (!run_->isRunning())
        deleteLater();
}

} // namespace vistrel

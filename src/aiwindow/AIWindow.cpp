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
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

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
    auto *window =
        new AIWindow(image, scale > 0 && std::isfinite(scale) ? scale : 1, std::move(services));
    OwnWindows::add(window);
    // The overlay's hot key or a pin's menu came before: ask the window manager with the
    // server's time, so its focus-stealing prevention lets the window have the keyboard.
    vistrel::activateWindow(window);

    if (!prompt.isNull()) {
        const QString shown = AIPresets::display(prompt);
        // A request handed in with the sentence that keeps the texts keeps it when sent.
        if (prompt.contains(AIPresets::keep()) && !shown.isEmpty() && !isPresetPrompt(shown))
            window->keptPrompt_ = shown;
        window->setPromptText(shown);
    }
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
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(L(QStringLiteral("AI 美化")));
    setPalette(AIStyle::windowPalette(palette()));
    setAutoFillBackground(true);
    setMinimumSize(initialWidth, initialHeight);
    resize(initialWidth, initialHeight);

    imageBox_ = new ImageStage(this);
    imageBox_->setObjectName(QStringLiteral("aiStage"));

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
    if (prompt.isEmpty())
        prompt = AIPresets::items().value(0).prompt;
    setPromptText(prompt);
    setStatus(Prefs::aiKey().isEmpty() ? L(QStringLiteral("先填写接口设置")) : hintText());
    showResult(false);
    makeLayout();

    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        setScreen(screen);
        move(screen->availableGeometry().center() - rect().center());
    }
}

// The prompt box and the run chip beside it.
void AIWindow::makePromptRow()
{
    promptBox_ = new RoundedBox(12, AIStyle::panel(), this);
    promptBox_->setFixedHeight(76);
    promptView_ = new AIPromptView(promptBox_);
    promptView_->setObjectName(QStringLiteral("aiPrompt"));
    // The box decides the view's size, not what the view would like.
    promptView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *inBox = new QHBoxLayout(promptBox_);
    inBox->setContentsMargins(6, 4, 6, 4);
    inBox->addWidget(promptView_);
    connect(promptView_, &QPlainTextEdit::textChanged, this, &AIWindow::updatePresetHighlight);
    connect(promptView_, &AIPromptView::returnPressed, this, [this] {
        // Return never breaks the line, and does nothing while a run is under way.
        if (runButton_->isEnabled())
            run();
    });

    runButton_ =
        new AIChip(L(QStringLiteral("开始美化")), "sparkles"_sym, AIChip::Kind::primary, this);
    runButton_->setObjectName(QStringLiteral("aiRun"));
    runButton_->setRadius(12);
    runButton_->setFontSize(15);
    runButton_->setFixedSize(132, 76);
    connect(runButton_, &QAbstractButton::clicked, this, &AIWindow::run);
}

// The preset chips, the room mode, the count, the gear and the status line.
void AIWindow::makePresetRow()
{
    const QList<AIPresets::Preset> &items = AIPresets::items();
    for (int i = 0; i < int(items.size()); ++i) {
        auto *chip = new AIChip(items[i].title, {}, AIChip::Kind::normal, this);
        chip->setFixedHeight(30);
        chip->setTag(i);
        connect(chip, &QAbstractButton::clicked, this, [this, i] { presetClicked(i); });
        presets_.append(chip);
    }
    roomPreset_ = new AIChip(L(QStringLiteral("装修风格")), {}, AIChip::Kind::normal, this);
    roomPreset_->setFixedHeight(30);
    connect(roomPreset_, &QAbstractButton::clicked, this, &AIWindow::roomClicked);

    count_ = AIStyle::popUp(this);
    count_->setObjectName(QStringLiteral("aiCount"));
    count_->setFixedHeight(26);
    count_->setMinimumWidth(66);
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (int n = 1; n <= 4; ++n)
        count_->addItem(LF(QStringLiteral("%@ 张"), {number(n)}));
    count_->setCurrentIndex(0);
    count_->setAccessibleName(L(QStringLiteral("生成张数")));
    count_->setToolTip(L(QStringLiteral("每张单独生成，按所选接口计费")));

    gear_ = new AIChip({}, "gearshape"_sym, AIChip::Kind::normal, this);
    gear_->setObjectName(QStringLiteral("aiGear"));
    gear_->setFixedSize(30, 30);
    gear_->setToolTip(L(QStringLiteral("接口设置")));
    connect(gear_, &QAbstractButton::clicked, this, &AIWindow::toggleConfig);

    status_ = new AIStatusLine(this);
    // Several lines where one is not enough (longer languages): the line may use the room
    // between the prompt box and the preview, centred on the row. It takes what the row
    // leaves, however little.
    status_->setFixedHeight(44);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// Over the preview: the compare chips, the variant choice and the action chips.
void AIWindow::makeResultControls()
{
    const auto compareChip = [this](const QString &title, int tag) {
        auto *chip = new AIChip(title, {}, AIChip::Kind::normal, this);
        chip->setFontSize(12);
        chip->setFixedHeight(26);
        chip->setTag(tag);
        chip->hide();
        connect(chip, &QAbstractButton::clicked, this, [this, tag] { compareClicked(tag); });
        return chip;
    };
    sourceChip_ = compareChip(L(QStringLiteral("原图")), 0);
    resultChip_ = compareChip(L(QStringLiteral("效果")), 1);
    variants_ = AIStyle::popUp(this);
    variants_->setObjectName(QStringLiteral("aiVariants"));
    variants_->setFixedHeight(28);
    variants_->setMinimumWidth(126);
    variants_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    variants_->setAccessibleName(L(QStringLiteral("生成结果")));
    variants_->hide();
    connect(variants_, &QComboBox::activated, this, &AIWindow::variantChanged);

    const auto actionChip = [this](const QString &text, SymbolName icon, const char *name) {
        auto *chip = new AIChip(text, icon, AIChip::Kind::normal, this);
        chip->setObjectName(QString::fromLatin1(name));
        chip->setFontSize(12);
        chip->setFixedHeight(28);
        chip->hide();
        return chip;
    };
    pinChip_ = actionChip(L(QStringLiteral("贴到屏幕")), "pin"_sym, "aiPin");
    connect(pinChip_, &QAbstractButton::clicked, this, &AIWindow::pinResult);
    saveChip_ = actionChip(L(QStringLiteral("保存")), "square.and.arrow.down"_sym, "aiSave");
    copyChip_ = actionChip(L(QStringLiteral("复制")), "doc.on.doc"_sym, "aiCopy");
    connect(copyChip_, &QAbstractButton::clicked, this, &AIWindow::copyResult);
    splitChip_ = actionChip(L(QStringLiteral("拆图层")), "square.on.square"_sym, "aiSplit");
    connect(splitChip_, &QAbstractButton::clicked, this, &AIWindow::splitLayers);
    AIChip *save = saveChip_;
    // Alt+click saves as, where the window manager lets the click through; the right-click
    // menu offers both without it.
    save->setToolTip(L(QStringLiteral("按住 Alt 点击：另存为")));
    connect(save, &QAbstractButton::clicked, this, [this] {
        saveResult(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
    });
    connect(save, &AIChip::contextRequested, this, [this](QPoint at) {
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(L(QStringLiteral("保存")), this, [this] { saveResult(false); });
        menu->addAction(L(QStringLiteral("另存为…")), this, [this] { saveResult(true); });
        menu->popup(at);
    });
    AIChip *split = splitChip_;
    split->setToolTip(L(QStringLiteral(
        "拆分当前预览的图片：本机识别前景，再调用当前 AI 接口补全背景（可能计费）")));
    split->setVisible(bool(services_.splitLayers));
}

// The card with the spinner shown over the preview while a run is under way.
void AIWindow::makeBusyCard()
{
    busyCard_ = new RoundedBox(14, QColor::fromRgbF(0.13f, 0.13f, 0.14f, 0.95f), this);
    busyCard_->setFixedSize(200, 88);
    spinner_ = new BusySpinner(busyCard_);
    spinner_->setFixedSize(32, 32);
    busyText_ =
        plainLabel(L(QStringLiteral("AI 正在处理…")),
                   {.pixelSize = 13, .weight = QFont::Medium, .color = AIStyle::text()}, busyCard_);
    busyText_->setAlignment(Qt::AlignCenter);
    busyText_->setFixedHeight(18);
    busyText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *card = new QVBoxLayout(busyCard_);
    card->setContentsMargins(0, 16, 0, 14);
    card->setSpacing(8);
    card->addWidget(spinner_, 0, Qt::AlignHCenter);
    card->addWidget(busyText_);
    busyCard_->hide();
}

AIWindow::~AIWindow()
{
    run_->cancel();
}

bool AIWindow::isRunning() const
{
    return run_->isRunning();
}

void AIWindow::makeLayout()
{
    // Over the preview, left: the compare chips and the variant choice.
    auto *compare = new QHBoxLayout;
    compare->setContentsMargins(12, 11, 0, 0);
    compare->setSpacing(6);
    compare->addWidget(sourceChip_);
    compare->addWidget(resultChip_);
    compare->addSpacing(2);
    compare->addWidget(variants_);
    // Right: pin at the stage's right edge, then save, copy and split.
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 12, 12, 0);
    actions->setSpacing(6);
    for (AIChip *chip : {splitChip_, copyChip_, saveChip_, pinChip_})
        actions->addWidget(chip);
    // Everything over the preview keeps its place while hidden: the split chip does not move
    // when the result chips appear, and the busy card and the settings show where they
    // belong at once.
    for (QWidget *widget :
         std::initializer_list<QWidget *>{sourceChip_, resultChip_, variants_, pinChip_, saveChip_,
                                          copyChip_, splitChip_, busyCard_, configPanel_}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    // The busy card and the settings over the middle of the preview (its middle pixel,
    // rounding up and left).
    const auto centred = [](QWidget *widget) {
        auto *box = new QVBoxLayout;
        box->setContentsMargins(0, 0, 1, 1);
        box->addWidget(widget, 0, Qt::AlignCenter);
        return box;
    };
    imageBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *stage = new QGridLayout;
    stage->addWidget(imageBox_, 0, 0);
    stage->addLayout(compare, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    stage->addLayout(actions, 0, 0, Qt::AlignTop | Qt::AlignRight);
    stage->addLayout(centred(busyCard_), 0, 0);
    stage->addLayout(centred(configPanel_), 0, 0);

    // The preset chips, the room mode and the count from the left; the status line takes
    // the rest of the row up to the gear.
    auto *presets = new QHBoxLayout;
    presets->setSpacing(0);
    for (AIChip *chip : std::as_const(presets_)) {
        presets->addWidget(chip);
        presets->addSpacing(8);
    }
    presets->addWidget(roomPreset_);
    presets->addSpacing(8);
    presets->addWidget(count_);
    presets->addSpacing(16);
    presets->addWidget(status_, 1);
    presets->addSpacing(10);
    presets->addWidget(gear_);

    auto *prompt = new QHBoxLayout;
    prompt->setSpacing(18);
    prompt->addWidget(promptBox_, 1);
    prompt->addWidget(runButton_);

    // The title bar is the window manager's, above the content: the stage starts 18 points
    // below the content's top.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(0);
    column->addLayout(stage, 1);
    column->addSpacing(7);
    column->addLayout(presets);
    column->addSpacing(5);
    column->addLayout(prompt);

    busyCard_->raise();
    configPanel_->raise();
    column->activate();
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
    if (Prefs::aiKey().isEmpty()) {
        showConfig(true);
        setStatus(L(QStringLiteral("先填写接口设置")));
        return;
    }
    const AIClient::Configuration config = AIClient::Configuration::current();
    const int n = std::max(0, count_->currentIndex()) + 1;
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
    if (outcome.began) {
        if (const std::optional<AIRunOutcome::Status> status = outcome.status())
            setStatus(status->text, status->detail);
        if (outcome.showsResults())
            showResults(outcome.made, outcome.images);
        setBusy(false);
    }
    QPointer<AIWindow> self(this);
    Q_EMIT runEnded();
    if (self && self->closed_)
        self->deleteLater();
}

void AIWindow::showResults(QList<AIPresets::Request> titles, QList<QImage> images)
{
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
    if (index < 0 || index >= int(results_.size()))
        return std::nullopt;
    return results_[index];
}

void AIWindow::showResult(bool showResult)
{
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
    showResult(true);
}

void AIWindow::presetClicked(int index)
{
    roomMode_ = false;
    roomPreset_->setOn(false);
    setPromptText(AIPresets::items().value(index).prompt);
    promptView_->setFocus(Qt::OtherFocusReason);
}

void AIWindow::roomClicked()
{
    roomMode_ = !roomMode_;
    roomPreset_->setOn(roomMode_);
    count_->setCurrentIndex(roomMode_ ? 3 : 0);
    setPromptText(roomMode_ ? AIPresets::room() : AIPresets::items().value(0).prompt);
    promptView_->setFocus(Qt::OtherFocusReason);
}

void AIWindow::copyResult()
{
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
    const QImage image = resultChip_->isOn() && shown ? *shown : source_;
    configPanel_->save();
    if (!AIClient::Configuration::current().key.isEmpty()) {
        split(image);
        return;
    }
    if (configPanel_->isHidden())
        showConfig(true);
}

void AIWindow::closeEvent(QCloseEvent *event)
{
    closed_ = true;
    // The reply under way is dropped and nothing more is sent.
    run_->cancel();
    configPanel_->save();
    QWidget::closeEvent(event);
    if (!run_->isRunning())
        deleteLater();
}

} // namespace vistrel

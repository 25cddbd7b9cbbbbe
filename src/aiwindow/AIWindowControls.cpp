// The AI window's controls and how they are laid out (the window's behaviour is in
// AIWindow.cpp).
#include "aiwindow/AIWindow.h"

#include "aiwindow/AIChip.h"
#include "aiwindow/AIConfigPanel.h"
#include "aiwindow/AIPromptView.h"
#include "aiwindow/AIStatusLine.h"
#include "aiwindow/AIStyle.h"
#include "aiwindow/BusySpinner.h"
#include "aiwindow/ImageStage.h"
#include "core/Localization.h"
#include "gfx/PlainText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace vistrel {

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
        count_->addItem(LF(QStringLiteral("%@ 张"), {QString::number(n)}));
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
        menu->addAction(menuTitle(L(QStringLiteral("保存"))), this, [this] { saveResult(false); });
        menu->addAction(menuTitle(L(QStringLiteral("另存为…"))), this,
                        [this] { saveResult(true); });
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

// The controls in rows and over the preview.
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

} // namespace vistrel

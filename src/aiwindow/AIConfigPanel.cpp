/*
 * Builds a form of fixed size and leaves the settings themselves to AISettingsFields, which is
 * handed the three line edits together with a key writer. fill(), save() and a change of provider
 * are passed on to that object; the panel keeps no copy of the values. The pop-up speaks in
 * positions, so its entries and providerChanged() both rely on the order of
 * AIProviders::allCases().
 */
#include "aiwindow/AIConfigPanel.h"

#include "aiwindow/AIChip.h"
#include "core/AIProvider.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "gfx/PlainText.h"
#include "settings/AIKeyWriter.h"
#include "settings/AISettingsFields.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace vistrel {

AIConfigPanel::AIConfigPanel(QWidget *parent)
    : RoundedBox(14, QColor::fromRgbF(0.16f, 0.16f, 0.17f, 0.98f), parent)
{
    setObjectName(QStringLiteral("aiConfigPanel"));
    setFixedSize(panelWidth, panelHeight);
    QLabel *title =
        plainLabel(L(QStringLiteral("接口设置（用你自己的 Key，只存在本机）")),
                   {.pixelSize = 13, .weight = QFont::DemiBold, .color = AIStyle::text()}, this);
    title->setFixedHeight(18);
    // The title takes the column's width, however long its translation is.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    // Labels take what room their language needs; the fields begin after the widest.
    const LabelLook fieldName{.pixelSize = 12, .color = AIStyle::dim()};
    const QList<QLabel *> labels{
        plainLabel(L(QStringLiteral("接口")), fieldName, this),
        plainLabel(QStringLiteral("API Key"), fieldName, this),
        plainLabel(L(QStringLiteral("接口地址")), fieldName, this),
        plainLabel(L(QStringLiteral("模型")), fieldName, this),
    };
    // One width for all four labels, at least 70: if the widest asks for 83, each gets 87, and the
    // controls line up.
    int labelWidth = 70;
    for (QLabel *l : labels)
        labelWidth = std::max(labelWidth, l->sizeHint().width() + 4);

    providerPop_ = new QComboBox(this);
    providerPop_->setObjectName(QStringLiteral("aiProvider"));
    const QList<AIProvider> providers = AIProviders::allCases();
    for (const AIProvider provider : providers)
        providerPop_->addItem(AIProviders::title(provider));
    // indexOf() gives -1 for a stored provider that is not in the list; the first entry is then
    // selected.
    providerPop_->setCurrentIndex(std::max<int>(0, int(providers.indexOf(Prefs::aiProvider()))));
    QFont small = providerPop_->font();
    small.setPixelSize(12);
    providerPop_->setFont(small);
    providerPop_->setFixedHeight(26);

    keyField_ = new QLineEdit(this);
    keyField_->setObjectName(QStringLiteral("aiKey"));
    baseField_ = new QLineEdit(this);
    baseField_->setObjectName(QStringLiteral("aiBase"));
    modelField_ = new QLineEdit(this);
    modelField_->setObjectName(QStringLiteral("aiModel"));
    const QList<QLineEdit *> fields{keyField_, baseField_, modelField_};
    for (QLineEdit *field : fields) {
        field->setFont(small);
        field->setFixedHeight(24);
    }

    done_ = new AIChip(L(QStringLiteral("完成")), {}, AIChip::Kind::primary, this);
    done_->setObjectName(QStringLiteral("aiConfigDone"));
    done_->setRadius(8);
    // Grows beyond 80 when the translated caption needs it.
    done_->setFixedSize(std::max(80, done_->preferredWidth()), 28);
    connect(done_, &QAbstractButton::clicked, this, &AIConfigPanel::doneClicked);

    // A row: the label 4 points below the row's top, then its control to the right edge.
    // The pop-up reaches 3 points further left than the fields.
    const auto row = [labelWidth](QLabel *name, QWidget *control, int gap) {
        name->setFixedSize(labelWidth, 16);
        auto *nameBox = new QVBoxLayout;
        nameBox->setContentsMargins(0, 4, 0, 0);
        nameBox->addWidget(name);
        nameBox->addStretch(1);
        // The control's own size hint is ignored, so a long provider title cannot push the row
        // past the panel's edge.
        control->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto *line = new QHBoxLayout;
        line->setSpacing(gap);
        line->addLayout(nameBox);
        line->addWidget(control);
        return line;
    };
    auto *column = new QVBoxLayout(this);
    // The heights add up to panelHeight: margins 18 + 14, title 18, gap 16, pop-up 26, gap 8,
    // three fields of 24 + 10, and the chip's 28 make 230. Changing one of them means changing the
    // constant.
    column->setContentsMargins(18, 18, 18, 14);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(16);
    column->addLayout(row(labels[0], providerPop_, 1));
    column->addSpacing(8);
    // labels[0] belongs to the pop-up, so field i goes with label i + 1; both lists must keep the
    // same order.
    for (int i = 0; i < 3; ++i) {
        column->addLayout(row(labels[i + 1], fields[i], 4));
        column->addSpacing(10);
    }
    column->addWidget(done_, 0, Qt::AlignRight);
    // Places the children now rather than when the panel is first shown.
    column->activate();

    fields_ = new AISettingsFields(keyField_, baseField_, modelField_, new AIKeyWriter(this), this);
    // Connected last: selecting the initial entry above must not run providerChanged(), which
    // needs fields_ and moves the focus.
    connect(providerPop_, &QComboBox::currentIndexChanged, this, &AIConfigPanel::providerChanged);
}

void AIConfigPanel::fill()
{
    fields_->fill();
}

void AIConfigPanel::save()
{
    fields_->save();
}

void AIConfigPanel::providerChanged(int index)
{
    const QList<AIProvider> providers = AIProviders::allCases();
    // An index of -1 (no entry selected) is treated as 0. first() is evaluated on each call, so
    // the list must not be empty.
    fields_->selectProvider(providers.value(std::max(0, index), providers.first()));
    focusKey();
}

void AIConfigPanel::focusKey()
{
    keyField_->setFocus(Qt::OtherFocusReason);
}

} // namespace vistrel

#include "aiwindow/AIConfigPanel.h"

#include "aiwindow/AIChip.h"
#include "core/AIProvider.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "gfx/PlainText.h"
#include "settings/AIKeyWriter.h"
#include "settings/AISettingsFields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace vistrel {

namespace {

// Frames are given from the bottom left of the panel, as the layout measures them.
QRect fromBottom(int x, int y, int w, int h)
{
    return QRect(x, AIConfigPanel::panelHeight - y - h, w, h);
}

} // namespace

AIConfigPanel::AIConfigPanel(QWidget *parent)
    : RoundedBox(14, QColor::fromRgbF(0.16f, 0.16f, 0.17f, 0.98f), parent)
{
    setObjectName(QStringLiteral("aiConfigPanel"));
    resize(panelWidth, panelHeight);
    QLabel *title =
        plainLabel(L(QStringLiteral("接口设置（用你自己的 Key，只存在本机）")),
                   {.pixelSize = 13, .weight = QFont::DemiBold, .color = AIStyle::text()}, this);
    title->setGeometry(fromBottom(18, 194, 424, 18));

    // Labels take what room their language needs; the fields begin after the widest.
    const LabelLook fieldName{.pixelSize = 12, .color = AIStyle::dim()};
    const QList<QLabel *> labels{
        plainLabel(L(QStringLiteral("接口")), fieldName, this),
        plainLabel(QStringLiteral("API Key"), fieldName, this),
        plainLabel(L(QStringLiteral("接口地址")), fieldName, this),
        plainLabel(L(QStringLiteral("模型")), fieldName, this),
    };
    int labelWidth = 70;
    for (QLabel *l : labels)
        labelWidth = std::max(labelWidth, l->sizeHint().width() + 4);
    const int fieldX = 18 + labelWidth + 4;
    const int fieldWidth = 442 - fieldX;

    providerPop_ = new QComboBox(this);
    providerPop_->setObjectName(QStringLiteral("aiProvider"));
    const QList<AIProvider> providers = AIProviders::allCases();
    for (const AIProvider provider : providers)
        providerPop_->addItem(AIProviders::title(provider));
    providerPop_->setCurrentIndex(std::max<int>(0, int(providers.indexOf(Prefs::aiProvider()))));
    QFont small = providerPop_->font();
    small.setPixelSize(12);
    providerPop_->setFont(small);
    labels[0]->setGeometry(fromBottom(18, 158, labelWidth, 16));
    providerPop_->setGeometry(fromBottom(fieldX - 3, 152, fieldWidth + 3, 26));

    keyField_ = new QLineEdit(this);
    keyField_->setObjectName(QStringLiteral("aiKey"));
    baseField_ = new QLineEdit(this);
    baseField_->setObjectName(QStringLiteral("aiBase"));
    modelField_ = new QLineEdit(this);
    modelField_->setObjectName(QStringLiteral("aiModel"));
    const QList<QLineEdit *> fields{keyField_, baseField_, modelField_};
    for (int i = 0; i < 3; ++i) {
        fields[i]->setFont(small);
        fields[i]->setGeometry(fromBottom(fieldX, 120 - 34 * i, fieldWidth, 24));
        labels[i + 1]->setGeometry(fromBottom(18, 124 - 34 * i, labelWidth, 16));
    }

    done_ = new AIChip(L(QStringLiteral("完成")), {}, AIChip::Kind::primary, this);
    done_->setObjectName(QStringLiteral("aiConfigDone"));
    done_->setRadius(8);
    const int doneWidth = std::max(80, done_->preferredWidth());
    done_->setGeometry(fromBottom(442 - doneWidth, 14, doneWidth, 28));
    connect(done_, &QAbstractButton::clicked, this, &AIConfigPanel::doneClicked);

    fields_ = new AISettingsFields(keyField_, baseField_, modelField_, new AIKeyWriter(this), this);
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
    fields_->selectProvider(providers.value(std::max(0, index), providers.first()));
    focusKey();
}

void AIConfigPanel::focusKey()
{
    keyField_->setFocus(Qt::OtherFocusReason);
}

} // namespace vistrel

#include "settings/AISettingsFields.h"

#include "core/AIKeyStore.h"
#include "core/Prefs.h"
#include "settings/AIKeyWriter.h"

#include <QLineEdit>
#include <QPointer>

namespace vistrel {

AISettingsFields::AISettingsFields(QLineEdit *key, QLineEdit *base, QLineEdit *model,
                                   AIKeyWriter *writer, QObject *parent)
    : QObject(parent), key_(key), base_(base), model_(model), writer_(writer)
{
    // Shown masked; copying out of the field is not possible in this mode either.
    key_->setEchoMode(QLineEdit::Password);
    key_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
    fill();
    connect(key_, &QLineEdit::textEdited, this, [this] {
        keyEdited_ = true;
        edited();
    });
    connect(base_, &QLineEdit::textEdited, this, [this] {
        baseEdited_ = true;
        edited();
    });
    connect(model_, &QLineEdit::textEdited, this, [this] {
        modelEdited_ = true;
        edited();
    });
}

void AISettingsFields::fill()
{
    const AIProvider provider = Prefs::aiProvider();
    key_->setText(Prefs::aiKey());
    // A key that could not be read at the start (a keyring still locked then) is read again
    // now that the user looks for it.
    AIKeyStore::shared().refresh(
        provider, [this, provider, field = QPointer<QLineEdit>(key_)](const QString &key) {
            if (field && !keyEdited_ && Prefs::aiProvider() == provider && field->text() != key)
                field->setText(key);
        });
    key_->setPlaceholderText(AIProviders::keyHint(provider));
    base_->setText(Prefs::aiBaseURL());
    base_->setPlaceholderText(AIProviders::defaultBase(provider));
    model_->setText(Prefs::aiModel());
    model_->setPlaceholderText(AIProviders::defaultModel(provider));
    keyEdited_ = false;
    baseEdited_ = false;
    modelEdited_ = false;
}

void AISettingsFields::edited()
{
    // Only what was typed here is written: the other settings window may have changed the
    // rest since these fields were filled.
    if (baseEdited_)
        Prefs::setAiBaseURL(base_->text());
    if (modelEdited_)
        Prefs::setAiModel(model_->text());
    if (keyEdited_)
        writer_->schedule(Prefs::aiProvider(), key_->text());
}

void AISettingsFields::save()
{
    edited();
    writer_->flush();
}

void AISettingsFields::selectProvider(AIProvider provider)
{
    writer_->flush();
    Prefs::setAiProvider(provider);
    fill();
}

} // namespace vistrel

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
    connect(base_, &QLineEdit::textEdited, this, &AISettingsFields::edited);
    connect(model_, &QLineEdit::textEdited, this, &AISettingsFields::edited);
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
}

void AISettingsFields::edited()
{
    Prefs::setAiBaseURL(base_->text());
    Prefs::setAiModel(model_->text());
    if (keyEdited_)
        writer_->schedule(Prefs::aiProvider(), key_->text());
}

void AISettingsFields::save()
{
    // Every edit was stored as it was typed; only the key may still wait for its pause.
    // Writing the fields again would overwrite what the other window with these fields
    // stored since.
    writer_->flush();
}

void AISettingsFields::selectProvider(AIProvider provider)
{
    writer_->flush();
    Prefs::setAiProvider(provider);
    fill();
}

} // namespace vistrel

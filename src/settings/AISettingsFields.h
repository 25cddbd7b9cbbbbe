#pragma once

#include "core/AIProvider.h"

#include <QObject>

class QLineEdit;

namespace vistrel {

class AIKeyWriter;

// The key, base address and model fields of the AI service settings, tied to the stored
// settings of the selected service: fill() shows them; every edit stores the base address
// and model at once and hands the key to the writer, which stores it once typing pauses.
// The key is written back only after the user typed in its field, so a key that the secret
// store had not delivered yet is never overwritten by an empty field. The settings window
// and the AI window use it. Main thread.
class AISettingsFields : public QObject {
public:
    AISettingsFields(QLineEdit *key, QLineEdit *base, QLineEdit *model, AIKeyWriter *writer,
                     QObject *parent = nullptr);

    void fill();
    // Stores what was typed and not stored yet: the key reaches the secret store at once.
    // Fields the user left as they were are not written.
    void save();
    // What was typed belongs to the service selected until now; then the other service's
    // settings are shown.
    void selectProvider(AIProvider provider);

private:
    void edited();

    QLineEdit *key_;
    QLineEdit *base_;
    QLineEdit *model_;
    AIKeyWriter *writer_;
    bool keyEdited_ = false;
};

} // namespace vistrel

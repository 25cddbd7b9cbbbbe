#pragma once

#include "aiwindow/AIStyle.h"

class QComboBox;
class QLineEdit;

namespace vistrel {

class AIChip;
class AISettingsFields;

// The AI window's provider settings: the service, its key, base address and model. Every
// edit is stored at once for the selected service (the key through the secret store, once
// typing pauses); switching the service shows that service's own settings.
class AIConfigPanel : public RoundedBox {
    Q_OBJECT
public:
    explicit AIConfigPanel(QWidget *parent = nullptr);

    static constexpr int panelWidth = 460;
    static constexpr int panelHeight = 230;

    // Shows the stored settings of the selected service.
    void fill();
    // Stores at once what was typed and is not stored yet (a key waiting for a pause in
    // typing), so the next reading of the settings sees it. Fields not typed in are not
    // written: the settings window may have changed them meanwhile.
    void save();
    void focusKey();

    QComboBox *providerPop() const { return providerPop_; }
    QLineEdit *keyField() const { return keyField_; }
    QLineEdit *baseField() const { return baseField_; }
    QLineEdit *modelField() const { return modelField_; }
    AIChip *doneChip() const { return done_; }

Q_SIGNALS:
    void doneClicked();

private:
    void providerChanged(int index);

    QComboBox *providerPop_;
    QLineEdit *keyField_;
    QLineEdit *baseField_;
    QLineEdit *modelField_;
    AIChip *done_;
    AISettingsFields *fields_;
};

} // namespace vistrel

#pragma once

#include <QPlainTextEdit>

namespace vistrel {

// The AI window's prompt: plain text on the dark box. Return asks for a run, Shift+Return
// breaks the line; Ctrl+A selects all.
class AIPromptView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit AIPromptView(QWidget *parent = nullptr);

Q_SIGNALS:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace vistrel

#pragma once

#include "core/HotKeys.h"

#include <QPushButton>

namespace vistrel {

// The button of the settings window that shows one action's global shortcut and records a
// new one from the keyboard. While it listens every global hotkey is released, so a shortcut
// that the program itself uses reaches it like any other key; each end of listening announces
// HotKeys::changed(), on which the application registers the hotkeys again.
//
// Backspace or Delete alone clears the shortcut, Escape alone cancels, another key needs
// Ctrl, Alt, Shift or Super (F1 to F12 excepted). Only one recorder listens at a time: a
// click on another one ends the first.
class HotKeyRecorder : public QPushButton {
    Q_OBJECT
public:
    explicit HotKeyRecorder(const HotKeyDef &def, QWidget *parent = nullptr);
    ~HotKeyRecorder() override;

    const HotKeyDef &def() const { return def_; }
    bool listening() const { return listening_; }

    // The stored shortcut, the default, or "未设置" (translated) for an action without one.
    void refreshTitle();
    // The button's action: starts listening (nothing when already listening).
    void startRecording();
    // Ends listening (if it was), shows the shortcut and announces HotKeys::changed().
    void stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleKeyPress(const class QKeyEvent &event);

    HotKeyDef def_;
    bool listening_ = false;
};

} // namespace vistrel

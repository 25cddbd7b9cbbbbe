#pragma once

#include "core/Prefs.h"

#include <QString>

namespace vistrel {

// What one key press means to a listening shortcut recorder.
enum class RecordStep {
    ignore,       // a modifier alone: keep listening, change nothing
    clear,        // Backspace or Delete alone: the action gets no shortcut
    cancel,       // Escape alone: keep the old shortcut
    needModifier, // another key alone (F1 to F12 excepted): ask for a modifier
    unusable,     // a key that cannot be stored as a shortcut: say so, keep listening
    accept,       // store the shortcut
};

struct RecordOutcome {
    RecordStep step = RecordStep::ignore;
    HotKeyTriple triple; // what to store, for clear and accept
};

// The stored form of an action without a shortcut. Its text stays in Chinese whatever the
// interface language; buttons show it translated.
HotKeyTriple clearedHotKey();

// Only Shift, Control, Alt and Super count; the keypad and group flags do not.
Qt::KeyboardModifiers shortcutModifiers(Qt::KeyboardModifiers modifiers);

// Names that keys without a printable character (and Space) show in shortcuts, by stored
// key code: Space (translated), Return, Tab, the arrows, F1 to F12. Empty for other keys.
QString specialKeyName(qint64 keyCode);

// The recorder's rule for one key press: the key's keysyms in the first layout (alone and
// with Shift) and the modifiers held. The stored key code comes from the unshifted keysym;
// the name shown comes from the keysym that the held Shift selects, upper-cased ("Shift+!"
// for Shift and 1 on a US layout), falling back to the key's own name for keys that type
// nothing visible ("Ctrl+Backspace").
RecordOutcome recordKeyPress(quint32 baseKeysym, quint32 shiftedKeysym,
                             Qt::KeyboardModifiers modifiers);

} // namespace vistrel

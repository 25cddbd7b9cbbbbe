#pragma once

#include "platform/KeyCombo.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vistrel {

// Shortcuts are stored as the classic Mac virtual key codes and modifier masks, so that stored
// settings and the built-in defaults keep their values. These helpers translate that stored
// form into what a Linux desktop understands, without depending on the keyboard layout.

// The modifier bits of the stored mask. Each names a physical modifier key on Linux.
enum CarbonModifier : qint64 {
    CarbonSuper = 256,   // the Command bit: the Super ("Windows") key
    CarbonShift = 512,   // Shift
    CarbonAlt = 2048,    // the Option bit: Alt
    CarbonControl = 4096 // Control
};

// The four modifiers that a stored mask can ask for; other bits of the mask are ignored.
PhysicalModifiers modifiersFromCarbonMask(qint64 mask);

// The X keysym of a stored key code: the symbol printed on that key of a US keyboard, so a
// shortcut means the same key whatever layout is active. None for codes without a
// counterpart (modifier keys alone, keys a PC keyboard lacks).
std::optional<quint32> keysymForCarbonKey(qint64 keyCode);

// The reverse lookup, for turning a key pressed in a recorder back into the stored form.
// Upper-case letters give the code of their key.
std::optional<qint64> carbonKeyForKeysym(quint32 keysym);

// The key's name as shortcuts show it ("A", "5", "F5", "Space", "Left", …); empty when the
// code is unknown.
QString carbonKeyName(qint64 keyCode);

// The key combination of a stored shortcut; none when the code or the mask lies outside
// 0 … 2^32 − 1 or the code names no key of a PC keyboard.
std::optional<KeyCombo> keyComboFromStored(qint64 keyCode, qint64 mask);

} // namespace vistrel

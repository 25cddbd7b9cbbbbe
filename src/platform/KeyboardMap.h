#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vistrel {

// The symbols of one physical key in the first keyboard layout: what it types alone and what
// it types with Shift. Shortcuts are recorded by the key's place, so the layout that happens
// to be active does not change what is stored.
struct KeyKeysyms {
    quint32 base = 0;
    quint32 shifted = 0;
};

// The keysyms of an X key code, read from the server's current keyboard map; nothing without
// an X server or for a key code that carries no symbol.
std::optional<KeyKeysyms> keysymsOfKeycode(quint32 keycode);

// The printable character a keysym types; empty for keys that type nothing visible (arrows,
// Backspace, Escape, dead keys).
QString keysymText(quint32 keysym);

// Shift, Control, Alt, Super, Hyper, Meta, the level shifts and the lock keys.
bool isModifierKeysym(quint32 keysym);

} // namespace vistrel

#pragma once

#include <QtGlobal>

namespace vistrel {

// The four modifiers a system-wide shortcut can ask for, each a physical modifier key.
struct PhysicalModifiers {
    bool super = false;
    bool shift = false;
    bool alt = false;
    bool control = false;
    bool operator==(const PhysicalModifiers &) const = default;
};

// A key combination as the window system knows it: the X keysym of the key (its symbol on a
// US keyboard, whatever layout is active) and the modifiers held with it. How shortcuts are
// stored is none of the window system's business: the preferences convert their stored form
// to and from this.
struct KeyCombo {
    quint32 keysym = 0;
    PhysicalModifiers modifiers;
    bool operator==(const KeyCombo &) const = default;
};

} // namespace vistrel

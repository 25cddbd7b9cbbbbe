/*
 * Translates stored key codes and modifier masks to X keysyms and back through one constant table,
 * which also supplies the names shown to the user. Lookups by code share rowForCode(), and the
 * reverse lookup scans the same rows by keysym, so one row serves every direction.
 * keyComboFromStored() joins the key and modifier halves of a shortcut and yields nothing if
 * either number is out of range or the key is unknown. Nothing here changes at run time.
 */
#include "core/CarbonKeys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <iterator>

namespace vistrel {

namespace {

// One key in its three forms. Both lookups stop at the first match, so a code or keysym entered
// twice would hide the later row and break the round trip.
struct KeyRow {
    qint64 code;
    quint32 keysym;
    const char *name;
};

// Mac virtual key codes of the ANSI keyboard and the keysym of the same key on a US PC
// keyboard. Mac Delete is the PC's Backspace, Forward Delete its Delete, Help sits where
// Insert is.
constexpr KeyRow keyTable[] = {
    {0, XK_a, "A"},
    {1, XK_s, "S"},
    {2, XK_d, "D"},
    {3, XK_f, "F"},
    {4, XK_h, "H"},
    {5, XK_g, "G"},
    {6, XK_z, "Z"},
    {7, XK_x, "X"},
    {8, XK_c, "C"},
    {9, XK_v, "V"},
    {10, XK_less, "<"},
    {11, XK_b, "B"},
    {12, XK_q, "Q"},
    {13, XK_w, "W"},
    {14, XK_e, "E"},
    {15, XK_r, "R"},
    {16, XK_y, "Y"},
    {17, XK_t, "T"},
    {18, XK_1, "1"},
    {19, XK_2, "2"},
    {20, XK_3, "3"},
    {21, XK_4, "4"},
    {22, XK_6, "6"},
    {23, XK_5, "5"},
    {24, XK_equal, "="},
    {25, XK_9, "9"},
    {26, XK_7, "7"},
    {27, XK_minus, "-"},
    {28, XK_8, "8"},
    {29, XK_0, "0"},
    {30, XK_bracketright, "]"},
    {31, XK_o, "O"},
    {32, XK_u, "U"},
    {33, XK_bracketleft, "["},
    {34, XK_i, "I"},
    {35, XK_p, "P"},
    {36, XK_Return, "Return"},
    {37, XK_l, "L"},
    {38, XK_j, "J"},
    {39, XK_apostrophe, "'"},
    {40, XK_k, "K"},
    {41, XK_semicolon, ";"},
    {42, XK_backslash, "\\"},
    {43, XK_comma, ","},
    {44, XK_slash, "/"},
    {45, XK_n, "N"},
    {46, XK_m, "M"},
    {47, XK_period, "."},
    {48, XK_Tab, "Tab"},
    {49, XK_space, "Space"},
    {50, XK_grave, "`"},
    {51, XK_BackSpace, "Backspace"},
    {53, XK_Escape, "Esc"},
    {64, XK_F17, "F17"},
    {65, XK_KP_Decimal, "Num ."},
    {67, XK_KP_Multiply, "Num *"},
    {69, XK_KP_Add, "Num +"},
    {72, XF86XK_AudioRaiseVolume, "Volume Up"},
    {73, XF86XK_AudioLowerVolume, "Volume Down"},
    {74, XF86XK_AudioMute, "Mute"},
    {75, XK_KP_Divide, "Num /"},
    {76, XK_KP_Enter, "Num Enter"},
    {78, XK_KP_Subtract, "Num -"},
    {79, XK_F18, "F18"},
    {80, XK_F19, "F19"},
    {81, XK_KP_Equal, "Num ="},
    {82, XK_KP_0, "Num 0"},
    {83, XK_KP_1, "Num 1"},
    {84, XK_KP_2, "Num 2"},
    {85, XK_KP_3, "Num 3"},
    {86, XK_KP_4, "Num 4"},
    {87, XK_KP_5, "Num 5"},
    {88, XK_KP_6, "Num 6"},
    {89, XK_KP_7, "Num 7"},
    {90, XK_F20, "F20"},
    {91, XK_KP_8, "Num 8"},
    {92, XK_KP_9, "Num 9"},
    {96, XK_F5, "F5"},
    {97, XK_F6, "F6"},
    {98, XK_F7, "F7"},
    {99, XK_F3, "F3"},
    {100, XK_F8, "F8"},
    {101, XK_F9, "F9"},
    {103, XK_F11, "F11"},
    {105, XK_F13, "F13"},
    {106, XK_F16, "F16"},
    {107, XK_F14, "F14"},
    {109, XK_F10, "F10"},
    {111, XK_F12, "F12"},
    {113, XK_F15, "F15"},
    {114, XK_Insert, "Insert"},
    {115, XK_Home, "Home"},
    {116, XK_Prior, "PgUp"},
    {117, XK_Delete, "Delete"},
    {118, XK_F4, "F4"},
    {119, XK_End, "End"},
    {120, XK_F2, "F2"},
    {121, XK_Next, "PgDown"},
    {122, XK_F1, "F1"},
    {123, XK_Left, "Left"},
    {124, XK_Right, "Right"},
    {125, XK_Down, "Down"},
    {126, XK_Up, "Up"},
};

// Returns a pointer into the constant table, valid for the whole run, or null for a code without a
// row, such as 52.
const KeyRow *rowForCode(qint64 code)
{
    for (const KeyRow &row : keyTable) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

} // namespace

PhysicalModifiers modifiersFromCarbonMask(qint64 mask)
{
    PhysicalModifiers mods;
    // Each bit is tested on its own, so they combine freely: 768 is 256 + 512 and gives Super with
    // Shift, while 0 gives no modifiers.
    mods.super = (mask & CarbonSuper) != 0;
    mods.shift = (mask & CarbonShift) != 0;
    mods.alt = (mask & CarbonAlt) != 0;
    mods.control = (mask & CarbonControl) != 0;
    return mods;
}

std::optional<quint32> keysymForCarbonKey(qint64 keyCode)
{
    // Code 0 is the A key, so a missing key has to be told apart by an empty optional and not by
    // zero.
    if (const KeyRow *row = rowForCode(keyCode))
        return row->keysym;
    return std::nullopt;
}

std::optional<KeyCombo> keyComboFromStored(qint64 keyCode, qint64 mask)
{
    // The shift is done in 64 bits because 2^32 does not fit an int. The mask needs this check of
    // its own: modifiersFromCarbonMask() ignores unknown bits, so 2^32 + 256 would otherwise pass
    // as plain Super. A mask of 0 is accepted and gives a key without modifiers.
    constexpr qint64 limit = qint64(1) << 32;
    if (keyCode < 0 || keyCode >= limit || mask < 0 || mask >= limit)
        return std::nullopt;
    const std::optional<quint32> keysym = keysymForCarbonKey(keyCode);
    if (!keysym)
        return std::nullopt;
    return KeyCombo{*keysym, modifiersFromCarbonMask(mask)};
}

std::optional<qint64> carbonKeyForKeysym(quint32 keysym)
{
    // Letters: the recorder may see the upper-case symbol when Shift is held.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    // Upper-case A (0x41) has become 0x61 by now and finds code 0. Other shifted symbols are not
    // folded: the exclamation mark has no row and gives nothing. Keypad keys have keysyms of their
    // own, so 1 gives 18 but keypad 1 gives 83.
    for (const KeyRow &row : keyTable) {
        if (row.keysym == keysym)
            return row.code;
    }
    return std::nullopt;
}

QString carbonKeyName(qint64 keyCode)
{
    // The names in the table are plain ASCII, which Latin-1 decoding leaves unchanged.
    if (const KeyRow *row = rowForCode(keyCode))
        return QString::fromLatin1(row->name);
    return {};
}

} // namespace vistrel

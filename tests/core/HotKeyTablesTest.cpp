/*
 * Checks the chain from a stored shortcut, a key code with a modifier mask, to an X11 keysym,
 * physical modifiers and display text, and from there to the table of actions. The first tests
 * cover the pure conversions in both directions; the last ones write overrides to the shared
 * preference store and watch the table and registration react. Those tests remove their overrides
 * at the end, because table entries read the store when asked.
 */
#include "core/CarbonKeys.h"
#include "core/HotKeys.h"
#include "core/Localization.h"
#include "core/Prefs.h"

#include <X11/keysym.h>

#include <QSet>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

struct KeyCase {
    qint64 carbon;
    quint32 keysym;
    const char *name;
};

// Stored key codes name physical keys of the Mac ANSI keyboard; they must land on the key
// that carries the same symbol on a PC, and the gaps of the numbering must not shift rows.
const KeyCase keyCases[] = {
    {0, XK_a, "A"},
    {1, XK_s, "S"},
    {7, XK_x, "X"},
    {11, XK_b, "B"},
    {17, XK_t, "T"},
    {31, XK_o, "O"},
    {37, XK_l, "L"},
    {22, XK_6, "6"},
    {23, XK_5, "5"},
    {29, XK_0, "0"},
    {27, XK_minus, "-"},
    {50, XK_grave, "`"},
    {36, XK_Return, "Return"},
    {48, XK_Tab, "Tab"},
    {49, XK_space, "Space"},
    {51, XK_BackSpace, "Backspace"},
    {117, XK_Delete, "Delete"},
    {53, XK_Escape, "Esc"},
    {122, XK_F1, "F1"},
    {120, XK_F2, "F2"},
    {99, XK_F3, "F3"},
    {118, XK_F4, "F4"},
    {96, XK_F5, "F5"},
    {109, XK_F10, "F10"},
    {103, XK_F11, "F11"},
    {111, XK_F12, "F12"},
    {123, XK_Left, "Left"},
    {124, XK_Right, "Right"},
    {125, XK_Down, "Down"},
    {126, XK_Up, "Up"},
    {115, XK_Home, "Home"},
    {121, XK_Next, "PgDown"},
    {82, XK_KP_0, "Num 0"},
    {76, XK_KP_Enter, "Num Enter"},
};

} // namespace

TEST(CarbonKeys, StoredCodesMapToTheKeysOfAPcKeyboard)
{
    for (const KeyCase &c : keyCases) {
        SCOPED_TRACE(c.carbon);
        // Comparing with an optional makes a missing mapping an ordinary test failure instead of a
        // read from an empty value.
        EXPECT_EQ(keysymForCarbonKey(c.carbon), std::optional<quint32>(c.keysym));
        EXPECT_EQ(carbonKeyName(c.carbon), QString::fromLatin1(c.name));
    }
}

TEST(CarbonKeys, CodesWithoutAKeyAreRefused)
{
    // 52 is unused, 55 to 63 are modifier keys, the rest is out of the table.
    for (qint64 code : {-1LL, 52LL, 55LL, 56LL, 58LL, 59LL, 63LL, 127LL, 128LL, 4294967295LL}) {
        SCOPED_TRACE(code);
        // The largest code in the list, 4294967295, would turn into -1 if it were cut to a signed
        // 32-bit number, so the range has to be checked at full width.
        EXPECT_FALSE(keysymForCarbonKey(code));
        EXPECT_TRUE(carbonKeyName(code).isEmpty());
    }
}

TEST(CarbonKeys, KeysymsMapBackToTheirCodes)
{
    // Walks the full table rather than the samples above. The way back can only succeed if no two
    // codes share a keysym, so a new entry that repeats one fails here.
    for (qint64 code = 0; code < 128; ++code) {
        if (const auto keysym = keysymForCarbonKey(code)) {
            EXPECT_EQ(carbonKeyForKeysym(*keysym), code) << code;
        }
    }
    // X11 has separate keysyms for the two cases of a letter; both must lead to the one physical
    // key.
    EXPECT_EQ(carbonKeyForKeysym(XK_A), 0); // Shift held while recording
    EXPECT_EQ(carbonKeyForKeysym(XK_Z), 6);
    EXPECT_FALSE(carbonKeyForKeysym(XK_Shift_L));
}

TEST(CarbonKeys, StoredShortcutsBecomeKeyCombinations)
{
    // 2048 is Alt and 4096 is Control, which set the last two of the flags super, shift, alt,
    // control.
    EXPECT_EQ(keyComboFromStored(0, 2048 + 4096), (KeyCombo{XK_a, {false, false, true, true}}));
    EXPECT_EQ(keyComboFromStored(53, 0), (KeyCombo{XK_Escape, {}}));
    // Out of range or no key: nothing to register.
    const std::pair<qint64, qint64> refused[] = {
        {-1, 0}, {0, qint64(1) << 32}, {0, -1}, {qint64(1) << 32, 0}, {55, 2048}};
    // The values of 2^32 would become 0 if cut to 32 bits and pass as the A key or as no
    // modifiers. Code 55 is in range but names a modifier key, so it is refused despite its valid
    // mask.
    for (const auto &[code, mask] : refused)
        EXPECT_FALSE(keyComboFromStored(code, mask)) << code << " " << mask;
}

TEST(CarbonKeys, MaskBitsArePhysicalModifiers)
{
    struct Case {
        qint64 mask;
        PhysicalModifiers mods; // super, shift, alt, control
    };
    const Case cases[] = {
        {0, {}},
        {256, {true, false, false, false}},
        {512, {false, true, false, false}},
        {2048, {false, false, true, false}},
        {4096, {false, false, false, true}},
        {256 + 512 + 2048 + 4096, {true, true, true, true}},
        {1024 + 2048, {false, false, true, false}}, // Caps Lock bit is ignored
    };
    // Each bit is tried alone and then all four together, so two swapped flags cannot cancel out.
    for (const Case &c : cases)
        EXPECT_EQ(modifiersFromCarbonMask(c.mask), c.mods) << c.mask;
}

TEST(HotKeyModifiers, QtModifiersGiveTheStoredMaskAndText)
{
    struct Case {
        Qt::KeyboardModifiers mods;
        qint64 mask;
        const char *symbols;
    };
    // Masks are sums of the stored bits: 256 + 512 = 768 for Super and Shift, 2816 with Alt added,
    // 6912 with Control as well. The text always runs Ctrl, Alt, Shift, Super, whatever order the
    // flags are combined in. Keypad and group switch flags add nothing to either.
    const Case cases[] = {
        {Qt::NoModifier, 0, ""},
        {Qt::MetaModifier | Qt::ShiftModifier, 768, "Shift+Super+"},
        {Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier, 2816, "Alt+Shift+Super+"},
        {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, 6912,
         "Ctrl+Alt+Shift+Super+"},
        {Qt::ControlModifier | Qt::KeypadModifier, 4096, "Ctrl+"},
        {Qt::GroupSwitchModifier, 0, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HotKeys::carbonModifiers(c.mods), c.mask) << c.symbols;
        EXPECT_EQ(HotKeys::symbols(c.mods), QString::fromLatin1(c.symbols));
    }
}

TEST(HotKeyModifiers, DisplayTextOfTheStoredForm)
{
    EXPECT_EQ(HotKeys::displayText(0, 2048), QStringLiteral("Alt+A"));
    EXPECT_EQ(HotKeys::displayText(1, 4096 + 512), QStringLiteral("Ctrl+Shift+S"));
    EXPECT_EQ(HotKeys::displayText(7, 256), QStringLiteral("Super+X"));
    EXPECT_EQ(HotKeys::displayText(96, 0), QStringLiteral("F5"));
    EXPECT_EQ(HotKeys::displayText(126, 256), QStringLiteral("Super+Up"));
    // A code without a key gives no text at all, not a bare "Alt+".
    EXPECT_TRUE(HotKeys::displayText(55, 2048).isEmpty());
}

TEST(HotKeyTable, ElevenActionsWithAltLetterDefaults)
{
    // Order matters: the ids are compared by position, and the check on record below counts on
    // index 7.
    const QStringList ids = {"capture", "last",   "fixed", "window",    "delay", "shell",
                             "long",    "record", "ocr",   "translate", "board"};
    // Held by reference, as the address comparison at the end needs the table itself and not a
    // copy.
    const QList<HotKeyDef> &all = HotKeys::all();
    ASSERT_EQ(all.size(), ids.size());
    for (int i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(ids[i].toStdString());
        EXPECT_EQ(all[i].id, ids[i]);
        EXPECT_FALSE(all[i].title.isEmpty());
        EXPECT_EQ(all[i].defaultModifiers, CarbonAlt);
        // The default display text is what the stored form reads as.
        EXPECT_EQ(all[i].defaultDisplay,
                  HotKeys::displayText(all[i].defaultKeyCode, all[i].defaultModifiers));
    }
    EXPECT_EQ(HotKeys::capture().defaultDisplay, QStringLiteral("Alt+A"));
    EXPECT_EQ(HotKeys::longShot().title, L(QStringLiteral("长截图")));
    EXPECT_EQ(HotKeys::board().defaultDisplay, QStringLiteral("Alt+B"));
    // Compares addresses: the named accessor must return the table's own entry, not an equal copy.
    EXPECT_EQ(&HotKeys::record(), &all[7]);
}

TEST(HotKeyTable, StoredOverridesReplaceTheWholeShortcut)
{
    // The same entry is questioned after each write below, so its answers have to follow the store
    // and cannot be fixed when the table is built.
    const HotKeyDef &def = HotKeys::ocr();
    Prefs::setHotKey(def.id, HotKeyTriple{1, 4096 + 512, QStringLiteral("Ctrl+Shift+S")});
    EXPECT_EQ(def.keyCode(), 1);
    EXPECT_EQ(def.modifiers(), 4096 + 512);
    EXPECT_EQ(def.display(), QStringLiteral("Ctrl+Shift+S"));
    EXPECT_FALSE(def.disabled());

    // Key code -1 marks a shortcut that was cleared, which differs from having no override: the
    // action is disabled and shows the stored text.
    Prefs::setHotKey(def.id, HotKeyTriple{-1, 0, QStringLiteral("未设置")});
    EXPECT_TRUE(def.disabled());
    EXPECT_EQ(def.display(), QStringLiteral("未设置"));

    // An empty value removes the override, so key, modifiers and text fall back to the defaults
    // together.
    Prefs::setHotKey(def.id, std::nullopt);
    EXPECT_EQ(def.keyCode(), def.defaultKeyCode);
    EXPECT_EQ(def.modifiers(), def.defaultModifiers);
    EXPECT_EQ(def.display(), def.defaultDisplay);
    EXPECT_FALSE(def.disabled());
}

// A stored shortcut that is damaged is no shortcut taken by another program: it goes back
// to its default. One that repeats another action's is left to the first action and named
// as repeated, not as refused.
TEST(HotKeyTable, DamagedStoredShortcutsGoBackToTheirDefaultsAndRepeatsAreNamed)
{
    PrefStore &store = PrefStore::shared();
    struct Case {
        const HotKeyDef &def;
        QJsonValue stored;
        // Whether the stored value must still be there after registration; damaged ones are
        // removed from the store.
        bool kept;
    };
    const Case cases[] = {
        {HotKeys::capture(), QStringLiteral("garbage"), false},
        {HotKeys::lastRegion(), QStringLiteral("0,2048,Alt+A"), true}, // capture's Alt+A
        {HotKeys::fixedSize(), QStringLiteral("99999,2048,Alt+?"), false},
        {HotKeys::window(), QStringLiteral("6,65536,Hyper+Z"), false},
        {HotKeys::delayed(), 42, false},
        {HotKeys::shell(), QStringLiteral("1,6144,Ctrl+Alt+S"), true},
        {HotKeys::longShot(), QStringLiteral("-1,0,未设置"), true},     // cleared by the user
        {HotKeys::record(), QStringLiteral("1,6144,Ctrl+Alt+S"), true}, // shell's
    };
    // Writes raw JSON values, so that malformed text and even a plain number can be put in place
    // of a shortcut.
    for (const Case &c : cases)
        store.setValue("hotkey." + c.def.id, c.stored);

    QStringList registered;
    // Registration calls back with an action's id to get its handler, so the collected ids show
    // which actions got as far as being registered. An empty handler will do, since no key is
    // pressed.
    const QStringList refused = HotKeys::registerAll([&](const QString &id) {
        registered << id;
        return [] {};
    });
    // Runs before the checks, so that no shortcut stays registered whatever they find.
    HotKeys::unregisterAll();
    EXPECT_TRUE(refused.isEmpty()) << refused.join(u',').toStdString();
    // Lists the later claimants only: "last" repeats the Alt+A of "capture", and "record" repeats
    // the Ctrl+Alt+S of "shell", as 6144 = 2048 + 4096. The cleared "long" has no key and so
    // repeats nothing.
    EXPECT_EQ(HotKeys::repeated(), QStringList({"Alt+A", "Ctrl+Alt+S"}));
    EXPECT_FALSE(registered.contains("last"));
    EXPECT_FALSE(registered.contains("record"));
    EXPECT_TRUE(registered.contains("shell"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.def.id.toStdString());
        // A removed entry reads back as Undefined. Repeated shortcuts count as kept: they are not
        // registered, but the user's choice stays stored.
        EXPECT_EQ(store.value("hotkey." + c.def.id),
                  c.kept ? c.stored : QJsonValue(QJsonValue::Undefined));
    }
    // The damaged 99999 is gone, so the default text shows again.
    EXPECT_EQ(HotKeys::fixedSize().display(), QStringLiteral("Alt+G"));
    for (const Case &c : cases)
        store.remove("hotkey." + c.def.id);
    // The list empties as soon as the overrides are gone, without another registration.
    EXPECT_TRUE(HotKeys::repeated().isEmpty());
}

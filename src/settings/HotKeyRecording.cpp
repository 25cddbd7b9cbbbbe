/*
 * Judges a single key press for a listening recorder and builds the shortcut to store from it. The
 * press arrives as two keysyms and the held modifiers; the checks run from a bare modifier key,
 * through keys without a stored code and bare keys with a meaning of their own, to an accepted
 * shortcut. Nothing is kept between presses, so the caller acts on the returned step and decides
 * whether listening goes on.
 */
#include "settings/HotKeyRecording.h"

#include "core/CarbonKeys.h"
#include "core/HotKeys.h"
#include "core/Localization.h"
#include "platform/KeyboardMap.h"

#include <algorithm>
#include <iterator>

namespace vistrel {

namespace {

// Stored key codes of the keys with a meaning of their own while recording.
constexpr qint64 backspaceKey = 51; // the Mac's Delete
constexpr qint64 deleteKey = 117;   // the Mac's Forward Delete
constexpr qint64 escapeKey = 53;
constexpr qint64 spaceKey = 49;

struct SpecialKey {
    qint64 code;
    const char *name;
};

// Space is translated separately; these names read the same in every language.
constexpr SpecialKey specialKeys[] = {
    {36, "Return"}, {48, "Tab"}, {123, "←"},  {124, "→"},   {126, "↑"},   {125, "↓"},
    {122, "F1"},    {120, "F2"}, {99, "F3"},  {118, "F4"},  {96, "F5"},   {97, "F6"},
    {98, "F7"},     {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
};

// F1 to F12: the keys that make a shortcut without a modifier.
constexpr qint64 functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};

bool isFunctionKey(qint64 code)
{
    return std::find(std::begin(functionKeys), std::end(functionKeys), code) !=
           std::end(functionKeys);
}

// The special names come first, so Space and Return get a word before the keysym's own text is
// asked for. The question mark is the last resort and keeps the shown shortcut from ending in a
// bare modifier.
QString keyName(qint64 code, quint32 nameKeysym)
{
    if (QString special = specialKeyName(code); !special.isEmpty())
        return special;
    if (QString text = keysymText(nameKeysym); !text.isEmpty())
        return text.toUpper();
    if (QString name = carbonKeyName(code); !name.isEmpty())
        return name;
    return QStringLiteral("?");
}

} // namespace

HotKeyTriple clearedHotKey()
{
    return {-1, 0, QStringLiteral("未设置")};
}

Qt::KeyboardModifiers shortcutModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

QString specialKeyName(qint64 keyCode)
{
    if (keyCode == spaceKey)
        return L(QStringLiteral("空格"));
    const auto found =
        std::find_if(std::begin(specialKeys), std::end(specialKeys),
                     [keyCode](const SpecialKey &key) { return key.code == keyCode; });
    return found == std::end(specialKeys) ? QString() : QString::fromUtf8(found->name);
}

RecordOutcome recordKeyPress(quint32 baseKeysym, quint32 shiftedKeysym,
                             Qt::KeyboardModifiers modifiers)
{
    // Must come before the code lookup: on the way to Ctrl+K the Ctrl press arrives first and must
    // leave the button's prompt alone.
    if (isModifierKeysym(baseKeysym))
        return {RecordStep::ignore, {}};
    const std::optional<qint64> code = carbonKeyForKeysym(baseKeysym);
    if (!code)
        return {RecordStep::unusable, {}};

    // Dropping the keypad flag here lets a keypad key pressed alone count as having no modifier.
    const Qt::KeyboardModifiers mods = shortcutModifiers(modifiers);
    // With a modifier held these keys are ordinary ones: Ctrl+Escape is recorded, while Escape
    // alone cancels.
    if (mods == Qt::NoModifier) {
        if (*code == backspaceKey || *code == deleteKey)
            return {RecordStep::clear, clearedHotKey()};
        if (*code == escapeKey)
            return {RecordStep::cancel, {}};
        if (!isFunctionKey(*code))
            return {RecordStep::needModifier, {}};
    }

    const quint32 nameKeysym = mods.testFlag(Qt::ShiftModifier) ? shiftedKeysym : baseKeysym;
    const QString display = HotKeys::symbols(mods) + keyName(*code, nameKeysym);
    return {RecordStep::accept, {*code, HotKeys::carbonModifiers(mods), display}};
}

} // namespace vistrel

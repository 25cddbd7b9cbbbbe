/*
 * Combines a fixed table of actions with the shortcuts stored in the preferences and registers the
 * result as hotkeys. An action's effective shortcut is read from the preferences at each access
 * and falls back to its default, so an edit shows in the texts at once but reaches the registered
 * keys when registerAll() runs again. That call releases the earlier keys, repairs damaged
 * settings, then registers in table order. The ids it receives are kept in one list, which the
 * release works from.
 */
#include "core/HotKeys.h"

#include "core/CarbonKeys.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "platform/HotKeyCenter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

namespace vistrel {

namespace {

// Mac key codes of the letters (A 0, X 7, G 5, Z 6, D 2, R 15, L 37, V 9, O 31, T 17, B 11).
QList<HotKeyDef> makeTable()
{
    auto def = [](const char *id, const QString &title, qint64 keyCode, const char *display) {
        return HotKeyDef{QString::fromLatin1(id), title, keyCode, CarbonAlt,
                         QString::fromLatin1(display)};
    };
    // The named accessors below index this list by position, and the earlier of two equal
    // shortcuts wins, so adding or moving a row affects both. The id is part of the preference
    // key: changing one leaves its stored shortcut behind.
    return {
        def("capture", L(QStringLiteral("截图")), 0, "Alt+A"),
        def("last", L(QStringLiteral("截图上次区域")), 7, "Alt+X"),
        def("fixed", L(QStringLiteral("预设尺寸截图")), 5, "Alt+G"),
        def("window", L(QStringLiteral("截图光标下的窗口")), 6, "Alt+Z"),
        def("delay", L(QStringLiteral("延时截图")), 2, "Alt+D"),
        def("shell", L(QStringLiteral("带壳截图")), 15, "Alt+R"),
        def("long", L(QStringLiteral("长截图")), 37, "Alt+L"),
        def("record", L(QStringLiteral("录屏")), 9, "Alt+V"),
        def("ocr", L(QStringLiteral("截图识别文字")), 31, "Alt+O"),
        def("translate", L(QStringLiteral("截图翻译")), 17, "Alt+T"),
        def("board", L(QStringLiteral("屏幕画板")), 11, "Alt+B"),
    };
}

std::vector<quint32> &registeredIds()
{
    static std::vector<quint32> ids;
    return ids;
}

const QString hotKeyPrefix = QStringLiteral("hotkey.");

// Why a stored shortcut cannot be used, or empty when it can (or none is stored).
QString storedProblem(const HotKeyDef &def)
{
    // The raw value tells "nothing stored" from "stored but unreadable", which an empty result of
    // Prefs::hotKey() alone would not.
    const QJsonValue raw = PrefStore::shared().value(hotKeyPrefix + def.id);
    if (raw.isUndefined())
        return {};
    const std::optional<HotKeyTriple> stored = Prefs::hotKey(def.id);
    if (!stored)
        return QStringLiteral("无法解析");
    // Checked before the key name: a negative code names no key and would otherwise count as
    // damage, bringing back a default the user removed.
    if (stored->keyCode < 0)
        return {}; // cleared by the user
    // The four bits add up to 6912. A mask of 3072, for example, is 2048 + 1024 and leaves 1024,
    // so it is refused.
    constexpr qint64 knownModifiers = CarbonSuper | CarbonShift | CarbonAlt | CarbonControl;
    if ((stored->modifiers & ~knownModifiers) != 0 ||
        HotKeys::displayText(stored->keyCode, stored->modifiers).isEmpty())
        return QStringLiteral("不是可用的按键组合");
    return {};
}

void resetToDefault(const HotKeyDef &def, const QString &why)
{
    const QJsonValue raw = PrefStore::shared().value(hotKeyPrefix + def.id);
    // A JSON document holds an array or an object at its top, so a value that is not a string is
    // wrapped: a stored 5 is logged as [5].
    PerfMonitor::log(
        QStringLiteral("快捷键设置「%1」%2（%3），已恢复默认 %4")
            .arg(def.id, why,
                 raw.isString()
                     ? raw.toString()
                     : QString::fromUtf8(
                           QJsonDocument(QJsonArray{raw}).toJson(QJsonDocument::Compact)),
                 def.defaultDisplay));
    // Dropping the override makes the accessors fall back to the default.
    Prefs::setHotKey(def.id, std::nullopt);
}

// Puts stored shortcuts that are damaged back to their defaults with a log line: that is no
// other program's doing, so it is not reported as a shortcut taken.
void repairStoredShortcuts()
{
    for (const HotKeyDef &def : HotKeys::all()) {
        const QString problem = storedProblem(def);
        if (!problem.isEmpty())
            resetToDefault(def, problem);
    }
}

// The action before this one in table order that has the same shortcut, if any.
const HotKeyDef *earlierWithSameShortcut(const HotKeyDef &def)
{
    // Cleared shortcuts are not repeats of one another, though their codes may be equal.
    if (def.disabled())
        return nullptr;
    for (const HotKeyDef &other : HotKeys::all()) {
        // Compared by address, so def must be an element of all(), not a copy. Reaching it ends
        // the search: with "last" set to Alt+A, "last" yields "capture", while "capture" yields
        // nothing.
        if (&other == &def)
            return nullptr;
        if (!other.disabled() && other.keyCode() == def.keyCode() &&
            other.modifiers() == def.modifiers())
            return &other;
    }
    return nullptr;
}

} // namespace

qint64 HotKeyDef::keyCode() const
{
    // A stored negative code also replaces the default; that is how a cleared shortcut stays
    // cleared.
    const auto stored = Prefs::hotKey(id);
    return stored ? stored->keyCode : defaultKeyCode;
}

qint64 HotKeyDef::modifiers() const
{
    const auto stored = Prefs::hotKey(id);
    return stored ? stored->modifiers : defaultModifiers;
}

QString HotKeyDef::display() const
{
    const auto stored = Prefs::hotKey(id);
    return stored ? stored->display : defaultDisplay;
}

bool HotKeyDef::disabled() const
{
    return keyCode() < 0;
}

HotKeys *HotKeys::instance()
{
    static HotKeys *hotKeys = new HotKeys;
    return hotKeys;
}

const QList<HotKeyDef> &HotKeys::all()
{
    // Titles are localized once, at first use.
    static const QList<HotKeyDef> table = makeTable();
    // The list is const and lives until exit, so references to its elements and their addresses
    // stay valid.
    return table;
}

const HotKeyDef &HotKeys::capture()
{
    return all()[0];
}
const HotKeyDef &HotKeys::lastRegion()
{
    return all()[1];
}
const HotKeyDef &HotKeys::fixedSize()
{
    return all()[2];
}
const HotKeyDef &HotKeys::window()
{
    return all()[3];
}
const HotKeyDef &HotKeys::delayed()
{
    return all()[4];
}
const HotKeyDef &HotKeys::shell()
{
    return all()[5];
}
const HotKeyDef &HotKeys::longShot()
{
    return all()[6];
}
const HotKeyDef &HotKeys::record()
{
    return all()[7];
}
const HotKeyDef &HotKeys::ocr()
{
    return all()[8];
}
const HotKeyDef &HotKeys::translate()
{
    return all()[9];
}
const HotKeyDef &HotKeys::board()
{
    return all()[10];
}

qint64 HotKeys::carbonModifiers(Qt::KeyboardModifiers modifiers)
{
    qint64 mask = 0;
    if (modifiers & Qt::MetaModifier)
        mask |= CarbonSuper;
    if (modifiers & Qt::ShiftModifier)
        mask |= CarbonShift;
    if (modifiers & Qt::AltModifier)
        mask |= CarbonAlt;
    if (modifiers & Qt::ControlModifier)
        mask |= CarbonControl;
    return mask;
}

QString HotKeys::symbols(Qt::KeyboardModifiers modifiers)
{
    QString text;
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("Ctrl+");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Shift+");
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("Super+");
    return text;
}

QString HotKeys::displayText(qint64 keyCode, qint64 modifiers)
{
    // No name means no usable shortcut, and storedProblem() takes the empty text as that verdict.
    const QString key = carbonKeyName(keyCode);
    if (key.isEmpty())
        return {};
    const PhysicalModifiers mods = modifiersFromCarbonMask(modifiers);
    Qt::KeyboardModifiers qt;
    qt.setFlag(Qt::ControlModifier, mods.control);
    qt.setFlag(Qt::AltModifier, mods.alt);
    qt.setFlag(Qt::ShiftModifier, mods.shift);
    qt.setFlag(Qt::MetaModifier, mods.super);
    return symbols(qt) + key;
}

void HotKeys::postChanged()
{
    Q_EMIT instance()->changed();
}

QStringList HotKeys::registerAll(const ActionFor &actionFor)
{
    // Released first, since keys this program still holds could be refused when asked for again.
    // The repair comes before the loop so that the restored defaults are what gets registered.
    unregisterAll();
    repairStoredShortcuts();
    QStringList refused;
    for (const HotKeyDef &def : all()) {
        if (def.disabled() || earlierWithSameShortcut(def))
            continue; // see repeated()
        std::function<void()> action = actionFor(def.id);
        if (!action)
            continue; // its feature is not in this build: the key stays free
        const std::optional<KeyCombo> combo = keyComboFromStored(def.keyCode(), def.modifiers());
        // A shortcut that keyComboFromStored() cannot turn into a combination is listed as
        // refused, like one the system rejects.
        const auto id =
            combo ? HotKeyCenter::shared().registerKey(*combo, std::move(action)) : std::nullopt;
        if (id)
            registeredIds().push_back(*id);
        else
            refused.append(def.display());
    }
    return refused;
}

QStringList HotKeys::repeated()
{
    QStringList texts;
    for (const HotKeyDef &def : all()) {
        if (earlierWithSameShortcut(def))
            texts.append(def.display());
    }
    return texts;
}

QString HotKeys::actionWithShortcut(qint64 keyCode, qint64 modifiers)
{
    // Without this, a query with a negative code could match an action whose shortcut was cleared.
    if (keyCode < 0)
        return {};
    for (const HotKeyDef &def : all()) {
        if (def.keyCode() == keyCode && def.modifiers() == modifiers)
            return def.id;
    }
    return {};
}

void HotKeys::unregisterAll()
{
    for (quint32 id : registeredIds())
        HotKeyCenter::shared().unregister(id);
    // Emptied so that a second call releases nothing.
    registeredIds().clear();
}

} // namespace vistrel

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace vistrel {

// One hotkey action: its id (also the suffix of its preference key "hotkey." + id), its
// localized title and its default shortcut in the stored form (key code, modifier mask,
// display text). The effective shortcut reads the stored override anew on every access.
struct HotKeyDef {
    QString id;
    QString title;
    qint64 defaultKeyCode = -1;
    qint64 defaultModifiers = 0;
    QString defaultDisplay;

    qint64 keyCode() const;
    qint64 modifiers() const;
    QString display() const;
    // True when the effective key code is below 0: the user cleared the shortcut.
    bool disabled() const;
};

// The table of the eleven hotkey actions, the modifier conversions, and the notification
// that a shortcut changed.
class HotKeys : public QObject {
    Q_OBJECT
public:
    // The object that emits changed().
    static HotKeys *instance();

    static const HotKeyDef &capture();
    static const HotKeyDef &lastRegion();
    static const HotKeyDef &fixedSize();
    static const HotKeyDef &window();
    static const HotKeyDef &delayed();
    static const HotKeyDef &shell();
    static const HotKeyDef &longShot();
    static const HotKeyDef &record();
    static const HotKeyDef &ocr();
    static const HotKeyDef &translate();
    static const HotKeyDef &board();
    // All eleven, in the order of registration and of the status menu.
    static const QList<HotKeyDef> &all();

    // The stored modifier mask of Qt's modifiers: Super (Qt's Meta) 256, Shift 512, Alt 2048,
    // Control 4096; other modifiers are ignored.
    static qint64 carbonModifiers(Qt::KeyboardModifiers modifiers);
    // The modifiers as a shortcut text prefix, always in the order Ctrl, Alt, Shift, Super,
    // each followed by "+" ("Ctrl+Shift+"); empty without modifiers. Followed by the key
    // name it gives a display text such as "Ctrl+Shift+S".
    static QString symbols(Qt::KeyboardModifiers modifiers);
    // The display text of a shortcut in the stored form ("Alt+A", "F5"); empty for an
    // unknown key code.
    static QString displayText(qint64 keyCode, qint64 modifiers);

    // Announces that shortcuts were edited (emits changed()).
    static void postChanged();

    // Gives the action to run for an action id.
    using ActionFor = std::function<std::function<void()>(const QString &id)>;

    // Registers every action that has a shortcut through HotKeyCenter::shared(), after
    // releasing the ones this function registered before; keys that other features
    // registered (the scrolling capture's Esc and Return) stay. An action for which
    // actionFor gives no callback (its feature is not in this build) is left unregistered.
    // A stored shortcut that is damaged (unreadable, an unknown key or modifier) goes back
    // to its default first, with a log line; one that repeats an earlier action's is left
    // out (see repeated()). Returns the display texts of the shortcuts that the system
    // refused (held by another program), in table order.
    static QStringList registerAll(const ActionFor &actionFor);
    // The display texts of the shortcuts that repeat an earlier action's in table order:
    // only the first action with a shortcut has it.
    static QStringList repeated();
    // The id of the action that has this shortcut (key code and modifier mask in the stored
    // form); the first in table order, as registerAll() gives it to that one only. Empty when
    // no action has it.
    static QString actionWithShortcut(qint64 keyCode, qint64 modifiers);
    // Releases the action hotkeys registered by registerAll(), and only those.
    static void unregisterAll();

Q_SIGNALS:
    void changed();

private:
    HotKeys() = default;
};

} // namespace vistrel

#pragma once

#include <QString>

namespace vistrel {

// Starting the program when the user logs in: an entry "vistrel.desktop" in the XDG autostart
// folder ($XDG_CONFIG_HOME/autostart, default ~/.config/autostart), which the desktop's
// session starts. An entry that a package put into a system folder ($XDG_CONFIG_DIRS) is
// turned off the standard way, by a user entry that hides it.
class Autostart {
public:
    // The user's entry.
    static QString entryPath();

    // Whether the session will start the program: the user's entry when there is one, else
    // a system entry; a hidden entry counts as off.
    static bool isEnabled();

    // Writes the user's entry for `program` (an absolute path), or turns the program's
    // autostart off. Disk work: call it off the main thread. Empty text on success, else
    // what went wrong.
    static QString setEnabled(bool enabled, const QString &program);

    // The entry that starts `program`.
    static QString entryText(const QString &program);

    // One argument of an Exec line, quoted and escaped so that a desktop entry reader gives
    // back exactly `argument` (blanks, quotes, "$", "%" and backslashes included).
    static QString execArgument(const QString &argument);
};

} // namespace vistrel

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vistrel {

// An application's desktop entry (a ".desktop" file, XDG Desktop Entry format): what it is
// called and how to start it with a file. Launching never goes through a shell: the Exec
// line is split into arguments here and its field codes are replaced by us.
struct DesktopEntry {
    QString file;       // the .desktop file
    QString name;       // Name, in the user's language when the entry has it
    QString exec;       // Exec, with the value escapes (\s, \n, \t, \r, \\) undone
    QString icon;       // Icon
    QString workingDir; // Path
    QStringList mimeTypes;
    bool hidden = false;    // Hidden=true: the entry counts as deleted
    bool noDisplay = false; // NoDisplay=true: installed, but not for menus and choosers
    QString id;             // the desktop file id; set by installed() only

    // Reads the [Desktop Entry] group; nothing when the file cannot be read or is not an
    // application. locale is "lang_COUNTRY" (the system's when empty).
    static std::optional<DesktopEntry> load(const QString &file, const QString &locale = {});

    // Exec split into arguments by its quoting rules; nothing when a quote is not closed.
    static std::optional<QStringList> splitExec(const QString &exec);

    // The program and its arguments that open `path`: %f %F %u %U become the path, %i the
    // icon option, %c the name, %k the entry's file, %% a percent sign; the deprecated codes
    // are dropped. An Exec without a file code gets the path appended. Nothing when Exec
    // is empty or malformed.
    std::optional<QStringList> command(const QString &path) const;

    // The file of an installed entry by its desktop file id ("org.example.Viewer.desktop"),
    // searched in $XDG_DATA_HOME/applications and then $XDG_DATA_DIRS; empty when none.
    static QString findById(const QString &id);

    // Every installed application entry, each id once (the first one in the XDG search
    // order wins), deleted (Hidden) entries left out, sorted by name.
    static QList<DesktopEntry> installed();

    // The desktop's default application for a MIME type, as the path of its entry: the
    // [Default Applications] of the mimeapps.list files in their XDG order (desktop-specific
    // lists first), then [Added Associations], then the mimeinfo.cache files. Empty when
    // nothing is installed for the type.
    static QString defaultFor(const QString &mimeType);
};

} // namespace vistrel

/*
 * Keeps no state of its own: each answer comes from the entry files on disk. Reading looks at the
 * user's entry first and at the system folders only when that is absent. Turning on builds the
 * entry's text, with the program path passed through two layers of escaping, and replaces the
 * user's file. Turning off deletes that file or, when a system entry exists, overwrites it with a
 * hiding one.
 */
#include "platform/Autostart.h"

#include "platform/DesktopEntry.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace vistrel {

using namespace Qt::StringLiterals;

namespace {

const QString entryName = u"vistrel.desktop"_s;

QString configHome()
{
    const QString value = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path counts as unset, as the XDG rules demand.
    return value.isEmpty() || !QDir::isAbsolutePath(value) ? QDir::homePath() + u"/.config"_s
                                                           : value;
}

// A system-wide entry (from a package), the first in the XDG order; empty when none.
QString systemEntry()
{
    QStringList dirs;
    for (const QString &dir :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    // Also reached when the variable held only relative paths, since those were skipped above.
    if (dirs.isEmpty())
        dirs << u"/etc/xdg"_s;
    for (const QString &dir : dirs) {
        const QString path = dir + u"/autostart/"_s + entryName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

bool entryIsOn(const QString &path)
{
    const auto entry = DesktopEntry::load(path);
    // An entry that cannot be loaded counts as off, like a hidden one.
    return entry && !entry->hidden;
}

// A string value of a key file: backslashes and control characters escaped.
QString escapeValue(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\\')
            out += u"\\\\"_s;
        else if (c == u'\n')
            out += u"\\n"_s;
        else if (c == u'\t')
            out += u"\\t"_s;
        else if (c == u'\r')
            out += u"\\r"_s;
        else
            out += c;
    }
    return out;
}

QString writeEntry(const QString &text)
{
    const QString path = Autostart::entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return u"cannot create the folder "_s + QFileInfo(path).absolutePath();
    const QString error = SafeFile::replace(path, text.toUtf8());
    return error.isEmpty() ? QString() : path + u": "_s + error;
}

} // namespace

QString Autostart::entryPath()
{
    return configHome() + u"/autostart/"_s + entryName;
}

bool Autostart::isEnabled()
{
    const QString user = entryPath();
    if (QFileInfo::exists(user))
        return entryIsOn(user);
    const QString system = systemEntry();
    return !system.isEmpty() && entryIsOn(system);
}

QString Autostart::setEnabled(bool enabled, const QString &program)
{
    if (enabled)
        return writeEntry(entryText(program));
    // Deleting the user's entry would let the system one start the program again, so a hiding
    // entry has to stand in its place.
    if (!systemEntry().isEmpty())
        return writeEntry(u"[Desktop Entry]\nType=Application\nName=Vistrel\nHidden=true\n"_s);
    QFile file(entryPath());
    // A missing file is already the wanted state, not a failure.
    if (file.exists() && !file.remove())
        return entryPath() + u": "_s + file.errorString();
    return {};
}

QString Autostart::entryText(const QString &program)
{
    // A reader undoes the key file's escaping first and the Exec quoting second, so they are
    // applied the other way round: the path a\b becomes "a\\b" by execArgument, then "a\\\\b" by
    // escapeValue.
    return u"[Desktop Entry]\n"
           u"Type=Application\n"
           u"Name=Vistrel\n"
           u"Exec="_s +
           escapeValue(execArgument(program)) +
           u"\n"
           u"Terminal=false\n"
           u"X-GNOME-Autostart-enabled=true\n"_s;
}

QString Autostart::execArgument(const QString &argument)
{
    // "%" starts a field code anywhere in Exec, quoted or not.
    QString text = argument;
    text.replace(u'%', u"%%"_s);
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    // Empty text needs quotes too, or the argument would vanish from the line.
    const bool needsQuotes = text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) {
                                 return reserved.contains(c);
                             });
    if (!needsQuotes)
        return text;
    QString quoted = u"\""_s;
    for (const QChar c : text) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

} // namespace vistrel

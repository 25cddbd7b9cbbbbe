/*
 * Finds the applications that can open a file and builds the argument list to start one. A lookup
 * by MIME type reads application ids from the association lists, turns each id into a file below
 * the applications folders, and loads that file to see that it is usable. Folders and lists are
 * searched from the user's to the system's and the first match wins, so their order decides the
 * result. Nothing is cached: each call reads the environment and the files again. Text goes
 * through two stages, first the key file's escapes, then the quoting of the command line.
 */
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace vistrel {

using namespace Qt::StringLiterals;

namespace {

// The key=value lines of one [group] of an XDG key file (desktop entries, mimeapps.list,
// mimeinfo.cache), values as written. The first occurrence of a key wins.
QHash<QString, QString> readGroup(const QString &path, const QString &group)
{
    // A file that cannot be opened and a group that is absent both give an empty hash, so callers
    // treat a missing list as one without entries.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QString wanted = u'[' + group + u']';
    bool inGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other header ends the group. If the wanted header comes twice, both parts are
            // read and the earlier value of a key stays.
            inGroup = line == wanted;
            continue;
        }
        if (!inGroup)
            continue;
        // Only the first "=" separates, so a value may contain more of them. A line without one,
        // or with nothing before it, is skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

// The escapes of a string value: \s \n \t \r \\. Any other backslash stays, so that the
// quoting of Exec still sees it.
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[i + 1];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'\\')
            out += u'\\';
        else {
            // Only the backslash is written; the next round copies the character after it. So \"
            // comes out unchanged and splitExec can still read it as an escaped quote.
            out += value[i];
            continue;
        }
        ++i;
    }
    return out;
}

// Name[lang_COUNTRY@MODIFIER], Name[lang_COUNTRY], Name[lang@MODIFIER], Name[lang], Name.
QString localized(const QHash<QString, QString> &group, const QString &key, const QString &locale)
{
    QString lang = locale;
    QString modifier;
    // The modifier comes off before the encoding, because it stands behind it: cutting
    // "sr_RS.UTF-8@latin" at the dot first would lose "@latin". Here the candidates become
    // sr_RS@latin, sr_RS, sr@latin and sr.
    if (const qsizetype at = lang.indexOf(u'@'); at >= 0) {
        modifier = lang.mid(at);
        lang.truncate(at);
    }
    if (const qsizetype dot = lang.indexOf(u'.'); dot >= 0)
        lang.truncate(dot);
    const QString language = lang.section(u'_', 0, 0);
    QStringList candidates;
    if (!modifier.isEmpty())
        candidates << lang + modifier;
    candidates << lang;
    if (!modifier.isEmpty())
        candidates << language + modifier;
    candidates << language;
    for (const QString &candidate : candidates) {
        const auto it = group.find(key + u'[' + candidate + u']');
        if (it != group.end())
            return unescapeValue(*it);
    }
    // Without a matching translation the plain key is used; if that is missing too, the result is
    // empty.
    return unescapeValue(group.value(key));
}

// A relative path counts as unset, since it would depend on the current folder of the process.
QString envPath(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() || !QDir::isAbsolutePath(value) ? fallback : value;
}

// Relative paths are dropped one by one; the fallback applies only when no absolute path is left.
QStringList envPaths(const char *name, const QStringList &fallback)
{
    QStringList paths;
    for (const QString &path : qEnvironmentVariable(name).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(path))
            paths << path;
    return paths.isEmpty() ? fallback : paths;
}

// The user's folder comes first, which lets an entry there replace a system entry with the same
// id.
QStringList applicationDirs()
{
    QStringList dirs{envPath("XDG_DATA_HOME", QDir::homePath() + u"/.local/share"_s)};
    dirs << envPaths("XDG_DATA_DIRS", {u"/usr/local/share"_s, u"/usr/share"_s});
    for (QString &dir : dirs)
        dir += u"/applications"_s;
    return dirs;
}

// The mimeapps.list files, most important first.
QStringList mimeAppsLists()
{
    QStringList desktops;
    for (const QString &desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << desktop.toLower();
    QStringList dirs{envPath("XDG_CONFIG_HOME", QDir::homePath() + u"/.config"_s)};
    dirs << envPaths("XDG_CONFIG_DIRS", {u"/etc/xdg"_s});
    dirs << applicationDirs();
    QStringList files;
    for (const QString &dir : dirs) {
        // Within one folder the desktop's own lists come before the general one. With
        // XDG_CURRENT_DESKTOP set to "A:B" the order is a-mimeapps.list, b-mimeapps.list,
        // mimeapps.list.
        for (const QString &desktop : desktops)
            files << dir + u'/' + desktop + u"-mimeapps.list"_s;
        files << dir + u"/mimeapps.list"_s;
    }
    return files;
}

// The first listed id of an installed, not hidden application entry.
QString firstInstalled(const QString &list)
{
    for (const QString &id : list.split(u';', Qt::SkipEmptyParts)) {
        const QString file = DesktopEntry::findById(id.trimmed());
        if (file.isEmpty())
            continue;
        const auto entry = DesktopEntry::load(file);
        // Lists may name applications that have since been removed or hidden, so the search goes
        // on to the next id. noDisplay does not count here: such an entry can still be chosen.
        if (entry && !entry->hidden)
            return file;
    }
    return {};
}

// One field code of Exec (the character after "%") inside a longer argument.
QString fieldText(QChar code, const DesktopEntry &entry, const QString &path, bool &usedFile)
{
    switch (code.unicode()) {
    case u'f':
    case u'F':
    case u'u':
    case u'U':
        // Only ever set, never cleared, so one flag collects the answer over all arguments of a
        // command.
        usedFile = true;
        return path;
    case u'c':
        return entry.name;
    case u'k':
        return entry.file;
    case u'%':
        return u"%"_s;
    default: // %i inside an argument, the deprecated %d %D %n %N %v %m, unknown codes
        return {};
    }
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::load(const QString &file, const QString &locale)
{
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    const QHash<QString, QString> group = readGroup(file, u"Desktop Entry"_s);
    // An entry without a Type is taken as an application; any other type is refused. The id stays
    // unset here, as only installed() fills it in.
    if (group.isEmpty() || group.value(u"Type"_s, u"Application"_s) != u"Application"_s)
        return std::nullopt;
    DesktopEntry entry;
    entry.file = file;
    entry.name = localized(group, u"Name"_s, locale.isEmpty() ? QLocale::system().name() : locale);
    // This undoes the key file's escapes only. Four backslashes inside quotes in the file become
    // two here and one in splitExec.
    entry.exec = unescapeValue(group.value(u"Exec"_s));
    entry.icon = unescapeValue(group.value(u"Icon"_s));
    entry.workingDir = unescapeValue(group.value(u"Path"_s));
    entry.mimeTypes = group.value(u"MimeType"_s).split(u';', Qt::SkipEmptyParts);
    entry.hidden = group.value(u"Hidden"_s) == u"true"_s;
    entry.noDisplay = group.value(u"NoDisplay"_s) == u"true"_s;
    return entry;
}

std::optional<QStringList> DesktopEntry::splitExec(const QString &exec)
{
    QStringList args;
    QString current;
    // Kept apart from current so that "" gives an empty argument instead of none. Quotes may also
    // start or end within an argument: a"b c"d is the single argument ab cd.
    bool inToken = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // Inside quotes a backslash escapes only " ` $ and itself.
            if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec[i + 1])) {
                current += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inToken)
                args << current;
            current.clear();
            inToken = false;
        } else if (c == u'"') {
            quoted = true;
            inToken = true;
        } else if (c == u'\\' && i + 1 < exec.size()) {
            current += exec[++i];
            inToken = true;
        } else {
            current += c;
            inToken = true;
        }
    }
    // An unclosed quote makes the whole line invalid, and command() then returns nothing.
    if (quoted)
        return std::nullopt;
    if (inToken)
        args << current;
    return args;
}

std::optional<QStringList> DesktopEntry::command(const QString &path) const
{
    // The line is split before the path is put in, so spaces, quotes or percent signs in the path
    // stay part of one argument.
    const auto args = splitExec(exec);
    if (!args || args->isEmpty())
        return std::nullopt;
    QStringList out;
    bool usedFile = false;
    for (const QString &arg : *args) {
        if (arg.size() == 2 && arg[0] == u'%') {
            // A field code standing alone may expand to several arguments or to none.
            const QChar code = arg[1];
            if (code == u'i') {
                if (!icon.isEmpty())
                    out << u"--icon"_s << icon;
                continue;
            }
            // An empty text, such as that of an unknown code, adds no argument here; inside a
            // longer argument it just disappears.
            const QString text = fieldText(code, *this, path, usedFile);
            if (!text.isEmpty())
                out << text;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            // A percent sign at the very end has no code after it and is kept as it is.
            if (arg[i] == u'%' && i + 1 < arg.size())
                expanded += fieldText(arg[++i], *this, path, usedFile);
            else
                expanded += arg[i];
        }
        out << expanded;
    }
    if (out.isEmpty() || out.first().isEmpty())
        return std::nullopt;
    // An Exec without a file code gets the path as its last argument: "viewer --new" with
    // /tmp/a.png becomes viewer, --new, /tmp/a.png.
    if (!usedFile)
        out << path;
    return out;
}

QString DesktopEntry::findById(const QString &id)
{
    if (id.isEmpty() || id.contains(u'/') || !id.endsWith(u".desktop"_s))
        return {};
    // An entry in a subfolder has the folder and a dash in front of its id:
    // applications/vendor/viewer.desktop is "vendor-viewer.desktop".
    QStringList relatives{id};
    for (qsizetype dash = id.indexOf(u'-'); dash >= 0; dash = id.indexOf(u'-', dash + 1)) {
        QString relative = id;
        relative[dash] = u'/';
        relatives << relative;
    }
    // Folders are the outer loop, so a match in the user's folder wins over a system one whichever
    // form of the id it has.
    for (const QString &dir : applicationDirs())
        for (const QString &relative : relatives)
            if (QFileInfo(dir + u'/' + relative).isFile())
                return dir + u'/' + relative;
    return {};
}

QList<DesktopEntry> DesktopEntry::installed()
{
    QList<DesktopEntry> entries;
    QSet<QString> seen;
    for (const QString &dir : applicationDirs()) {
        QDirIterator it(dir, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The id is the path below the folder with "/" as "-" (see findById).
            QString id = QDir(dir).relativeFilePath(file);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // The id is noted before the entry is loaded, so that a hidden or unusable entry in an
            // earlier folder also masks the one with its id in a later folder.
            seen.insert(id);
            auto entry = load(file);
            if (!entry || entry->hidden)
                continue;
            entry->id = id;
            entries << *entry;
        }
    }
    std::sort(entries.begin(), entries.end(), [](const DesktopEntry &a, const DesktopEntry &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return entries;
}

QString DesktopEntry::defaultFor(const QString &mimeType)
{
    const QStringList lists = mimeAppsLists();
    // The group is the outer loop: a default set in any list, even a system one, comes before an
    // added association in the user's own list.
    for (const QString &group : {u"Default Applications"_s, u"Added Associations"_s}) {
        for (const QString &list : lists) {
            const QString found = firstInstalled(readGroup(list, group).value(mimeType));
            if (!found.isEmpty())
                return found;
        }
    }
    // With no choice recorded in the lists, the first usable application the folder's cache names
    // for the type is taken. An empty result means there is none.
    for (const QString &dir : applicationDirs()) {
        const QString found =
            firstInstalled(readGroup(dir + u"/mimeinfo.cache"_s, u"MIME Cache"_s).value(mimeType));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace vistrel

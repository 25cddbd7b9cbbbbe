/*
 * Picks the application for a file and starts it. The choice goes from the stored preference to
 * the default for the file's type, then to the default for PNG, and open() turns to xdg-open when
 * all of these are empty. launch() resolves a desktop entry into a program and its arguments, and
 * start() hands them to the shared DesktopLauncher. Mind the two meanings of an empty string: from
 * the lookups it means no application, from open(), launch() and start() it means success.
 */
#include "core/OpenWith.h"

#include "core/Localization.h"
#include "core/Prefs.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopLauncher.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace vistrel {

using namespace Qt::StringLiterals;

namespace {

bool isDesktopEntry(const QString &path)
{
    return path.endsWith(u".desktop"_s);
}

// Falls back to the file name when the entry cannot be loaded or has no name:
// "/apps/viewer.desktop" then gives "viewer", the 8 characters of ".desktop" being cut off.
QString nameOf(const QString &app)
{
    if (isDesktopEntry(app)) {
        const auto entry = DesktopEntry::load(app);
        if (entry && !entry->name.isEmpty())
            return entry->name;
    }
    QString name = QFileInfo(app).fileName();
    if (name.endsWith(u".desktop"_s))
        name.chop(8);
    return name;
}

} // namespace

QString OpenWith::chosenApp()
{
    const auto stored = Prefs::openWithApp();
    if (!stored || stored->isEmpty())
        return {};
    // Only an absolute path is checked on disk; anything else is looked up as a desktop entry id.
    // A path that no longer exists gives empty, which sends the callers on to the defaults.
    if (QFileInfo(*stored).isAbsolute())
        return QFileInfo::exists(*stored) ? *stored : QString();
    return DesktopEntry::findById(*stored);
}

QString OpenWith::defaultApp(const QString &mimeType)
{
    return DesktopEntry::defaultFor(mimeType);
}

// One image type among an entry's MIME types is enough. The result keeps the order of
// DesktopEntry::installed().
QList<DesktopEntry> OpenWith::imageViewers()
{
    QList<DesktopEntry> viewers;
    for (const DesktopEntry &entry : DesktopEntry::installed()) {
        const bool opensImages =
            std::any_of(entry.mimeTypes.begin(), entry.mimeTypes.end(),
                        [](const QString &type) { return type.startsWith(u"image/"_s); });
        if (opensImages && !entry.noDisplay && !entry.exec.isEmpty())
            viewers << entry;
    }
    return viewers;
}

QString OpenWith::appPath()
{
    const QString chosen = chosenApp();
    return chosen.isEmpty() ? defaultApp() : chosen;
}

QString OpenWith::appName()
{
    const QString app = appPath();
    return app.isEmpty() ? QString() : nameOf(app);
}

QString OpenWith::appFor(const QString &mimeType)
{
    QString app = chosenApp();
    if (app.isEmpty())
        app = defaultApp(mimeType);
    // A type without a default of its own still opens in the viewer for PNG, the default argument
    // of defaultApp().
    if (app.isEmpty())
        app = defaultApp();
    return app;
}

QString OpenWith::appNameFor(const QString &mimeType)
{
    const QString app = appFor(mimeType);
    return app.isEmpty() ? L(u"默认程序"_s) : nameOf(app);
}

QString OpenWith::start(const QString &program, const QStringList &arguments,
                        const QString &workingDir, Failed failed)
{
    return DesktopLauncher::shared().start(program, arguments, workingDir, std::move(failed));
}

QString OpenWith::launch(const QString &app, const QString &file, Failed failed)
{
    // An absolute path can never be taken for an option by the launched program.
    const QString path = QFileInfo(file).absoluteFilePath();
    // A plain program gets the file as its only argument and no working directory.
    if (!isDesktopEntry(app))
        return start(app, {path}, {}, failed);
    const auto entry = DesktopEntry::load(app);
    if (!entry)
        return app + u": not a readable application entry"_s;
    const auto command = entry->command(path);
    if (!command)
        return app + u": the entry has no usable Exec line"_s;
    QString program = command->first();
    // A bare name from the Exec line is searched for in PATH. The message below uses
    // command->first() because `program` has been overwritten with the empty result by then.
    if (!QFileInfo(program).isAbsolute()) {
        program = QStandardPaths::findExecutable(program);
        if (program.isEmpty())
            return command->first() + u": program not found"_s;
    }
    return start(program, command->mid(1), entry->workingDir, failed);
}

QString OpenWith::open(const QString &file, Failed failed)
{
    const QString app = appFor(QMimeDatabase().mimeTypeForFile(file).name());
    if (!app.isEmpty())
        return launch(app, file, failed);
    // No viewer registered anywhere: leave the choice to the desktop's own opener.
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (opener.isEmpty())
        return u"no application is set up to open images"_s;
    return start(opener, {QFileInfo(file).absoluteFilePath()}, {}, failed);
}

} // namespace vistrel

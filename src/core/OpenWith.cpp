#include "core/OpenWith.h"

#include "core/Prefs.h"
#include "platform/DesktopEntry.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace vistrel {

using namespace Qt::StringLiterals;

namespace {

bool isDesktopEntry(const QString &path)
{
    return path.endsWith(u".desktop"_s);
}

QString startDetached(const QString &program, const QStringList &arguments,
                      const QString &workingDir = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        return program + u": "_s + process.errorString();
    return {};
}

} // namespace

QString OpenWith::chosenApp()
{
    const auto stored = Prefs::openWithApp();
    if (!stored || stored->isEmpty())
        return {};
    if (QFileInfo(*stored).isAbsolute())
        return QFileInfo::exists(*stored) ? *stored : QString();
    return DesktopEntry::findById(*stored);
}

QString OpenWith::defaultApp(const QString &mimeType)
{
    return DesktopEntry::defaultFor(mimeType);
}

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
    if (app.isEmpty())
        return {};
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

QString OpenWith::launch(const QString &app, const QString &file)
{
    // An absolute path can never be taken for an option by the launched program.
    const QString path = QFileInfo(file).absoluteFilePath();
    if (!isDesktopEntry(app))
        return startDetached(app, {path});
    const auto entry = DesktopEntry::load(app);
    if (!entry)
        return app + u": not a readable application entry"_s;
    const auto command = entry->command(path);
    if (!command)
        return app + u": the entry has no usable Exec line"_s;
    QString program = command->first();
    if (!QFileInfo(program).isAbsolute()) {
        program = QStandardPaths::findExecutable(program);
        if (program.isEmpty())
            return command->first() + u": program not found"_s;
    }
    return startDetached(program, command->mid(1), entry->workingDir);
}

QString OpenWith::open(const QString &file)
{
    QString app = chosenApp();
    if (app.isEmpty())
        app = defaultApp(QMimeDatabase().mimeTypeForFile(file).name());
    if (app.isEmpty())
        app = defaultApp();
    if (!app.isEmpty())
        return launch(app, file);
    // No viewer registered anywhere: leave the choice to the desktop's own opener.
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (opener.isEmpty())
        return u"no application is set up to open images"_s;
    return startDetached(opener, {QFileInfo(file).absoluteFilePath()});
}

} // namespace vistrel

/*
 * Starts other programs as child processes and asks the desktop's file manager over D-Bus to
 * select a file. A start reports in two ways: the returned text covers a program that is missing
 * or not executable, while `failed` hears later of a launch that broke down or an unsuccessful
 * exit. Showing a file sends an asynchronous call first and falls back to xdg-open on an error
 * reply. shared() picks between the real launcher and a replaceable pointer on each call.
 */
#include "platform/DesktopLauncher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <memory>

namespace vistrel {

using namespace Qt::StringLiterals;

namespace {

// The last line a program wrote to its error output, kept short.
QString lastLine(const QByteArray &output)
{
    // Trimming first drops the closing newline, so "a\nb\n" gives "b" and not an empty text.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return QString::fromLocal8Bit(lines.isEmpty() ? QByteArray() : lines.last().trimmed())
        .left(300);
}

class SystemLauncher final : public DesktopLauncher {
public:
    QString start(const QString &program, const QStringList &arguments, const QString &workingDir,
                  Failed failed) override
    {
        // The program is checked as a path, not searched for in PATH, so callers resolve a bare
        // name first, as openFolder() does.
        const QFileInfo info(program);
        if (!info.isFile() || !info.isExecutable())
            return program + u": "_s + qt_error_string(ENOENT);
        // Never parented and deleted only once it has ended: the program goes on running
        // when we quit, and its error output is read (the last part kept) so it never blocks.
        auto *process = new QProcess;
        process->setProgram(program);
        process->setArguments(arguments);
        process->setWorkingDirectory(workingDir);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        // Shared by the two handlers below that use it, so it lives until the process object and
        // its connections are gone.
        auto errors = std::make_shared<QByteArray>();
        QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
            *errors += process->readAllStandardError();
            if (errors->size() > 4096)
                *errors = errors->right(4096);
        });
        // finished() is not emitted after FailedToStart, so this handler has to report and delete
        // by itself. A crash emits both signals and is left to the other handler; otherwise it
        // would be reported twice.
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, program, failed](QProcess::ProcessError error) {
                             if (error != QProcess::FailedToStart)
                                 return;
                             if (failed)
                                 failed(program + u": "_s + process->errorString());
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::finished, process,
                         [process, program, errors, failed](int code, QProcess::ExitStatus status) {
                             *errors += process->readAllStandardError();
                             process->deleteLater();
                             // The exit code means something only after a normal exit, so a crash
                             // counts as a failure whatever the code is.
                             if (!failed || (status == QProcess::NormalExit && code == 0))
                                 return;
                             const QString said = lastLine(*errors);
                             // The program's own last words win; a silent viewer that ends with 3
                             // gives "viewer: exit status 3".
                             failed(QFileInfo(program).fileName() + u": "_s +
                                    (said.isEmpty() ? u"exit status %1"_s.arg(code) : said));
                         });
        process->start();
        // Empty text only means that the launch was requested; FailedToStart still arrives through
        // `failed`.
        return {};
    }

    void reveal(const QString &file, Failed failed) override
    {
        // The file manager has a working directory of its own, so a relative path would mean
        // another file there.
        const QString path = QFileInfo(file).absoluteFilePath();
        QDBusMessage message = QDBusMessage::createMethodCall(
            u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
            u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
        message << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        auto *watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [path, failed](QDBusPendingCallWatcher *call) {
                             call->deleteLater();
                             if (!call->isError())
                                 return;
                             openFolder(QFileInfo(path).absolutePath(), failed);
                         });
    }

private:
    // The folder alone, with the desktop's opener.
    static void openFolder(const QString &folder, const Failed &failed)
    {
        const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
        // A missing opener and a refusal by start() both end up in `error`; later failures reach
        // `failed` from start() itself.
        const QString error = opener.isEmpty()
                                  ? u"xdg-open: "_s + qt_error_string(ENOENT)
                                  : DesktopLauncher::shared().start(opener, {folder}, {}, failed);
        if (!error.isEmpty() && failed)
            failed(error);
    }
};

// Returned by reference so that setShared() can assign through it; null stands for the real
// launcher.
DesktopLauncher *&replacement()
{
    static DesktopLauncher *launcher = nullptr;
    return launcher;
}

} // namespace

DesktopLauncher &DesktopLauncher::system()
{
    static SystemLauncher launcher;
    return launcher;
}

DesktopLauncher &DesktopLauncher::shared()
{
    DesktopLauncher *launcher = replacement();
    return launcher ? *launcher : system();
}

// The caller keeps `launcher` alive until it is replaced, because shared() hands out a plain
// reference to it.
void DesktopLauncher::setShared(DesktopLauncher *launcher)
{
    replacement() = launcher;
}

} // namespace vistrel

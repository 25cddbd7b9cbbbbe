#include "record/RecordFiles.h"
#include "record/RecordFilesParts.h"

#include "core/PerfMonitor.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The hidden work files that become saved files once complete, and the notes that let a later
// start remove those a run left unfinished.

namespace vistrel::record {

namespace files {

namespace {

// A random part of 16 hexadecimal digits.
QString randomPart()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                    QLatin1Char('0'));
}

// The folder of notes that name the hidden work files this program writes,
// $XDG_STATE_HOME/Vistrel/WorkFiles: made and opened without following a link.
SafeFile::PrivateFolder workNotesFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return SafeFile::PrivateFolder(base, {QStringLiteral("Vistrel"), QStringLiteral("WorkFiles")});
}

// The random part of a hidden work file's name, or nothing when the name is not one.
QString workPart(const QString &workPath)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.([0-9a-f]{16})\\.part$"));
    const QRegularExpressionMatch match = pattern.match(QFileInfo(workPath).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

WorkFile::WorkFile(const QString &destination)
{
    path_ = hiddenWorkPath(destination);
    fd_ =
        ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0)
        error_ = folderFailure(QFileInfo(path_).absolutePath(), errno);
    else
        ::flock(fd_, LOCK_EX | LOCK_NB);
}

WorkFile::~WorkFile()
{
    if (fd_ >= 0 && !committed_)
        QFile::remove(path_);
    if (fd_ >= 0)
        ::close(fd_);
    forgetWorkPath(path_);
}

bool WorkFile::commit(const QString &destination, QString *error)
{
    if (::fsync(fd_) != 0) {
        if (error)
            *error = folderFailure(QFileInfo(path_).absolutePath(), errno);
        return false;
    }
    if (!renameOver(path_, destination, error))
        return false;
    committed_ = true;
    return true;
}

QString refusedNotesFolder()
{
    const SafeFile::PrivateFolder notes = workNotesFolder();
    return notes.failure() == SafeFile::notOwnFolder ? notes.path() : QString();
}

// Removes the work files that notes name and no running program holds (their run ended).
// A note names one file by its full path; the file goes only when it is still a regular
// file of this user (not a link) whose name carries the note's random part.
QStringList removeDeadWorkFiles()
{
    QStringList removed;
    const SafeFile::PrivateFolder notes = workNotesFolder();
    if (!notes.isOpen())
        return removed;
    const int dirfd = notes.handle();
    const QRegularExpression noteName(QStringLiteral("^[0-9a-f]{16}$"));
    for (const QString &name : namesIn(dirfd)) {
        if (!noteName.match(name).hasMatch())
            continue;
        const std::optional<QByteArray> note = readOwnSmallFile(dirfd, name);
        if (!note || !note->endsWith('\n'))
            continue; // not one of ours, or being written
        const QString path = QFile::decodeName(note->chopped(1));
        const QByteArray file = encoded(path);
        bool keepNote = false;
        struct stat seen {};
        if (QDir::isAbsolutePath(path) && workPart(path) == name &&
            ::lstat(file.constData(), &seen) == 0 && S_ISREG(seen.st_mode) &&
            seen.st_uid == ::getuid()) {
            const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat opened {};
            if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev &&
                opened.st_ino == seen.st_ino) {
                // Taken only when no running copy holds the file; it is removed while held.
                if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                    keepNote = true;
                else if (::unlink(file.constData()) == 0)
                    removed.append(path);
            }
            if (fd >= 0)
                ::close(fd);
        }
        if (!keepNote)
            ::unlinkat(dirfd, encoded(name).constData(), 0);
    }
    return removed;
}

} // namespace files

using namespace files;

QString hiddenWorkPath(const QString &destination, QString *refused)
{
    const QString part = randomPart();
    const QFileInfo info(destination);
    const QString path = QDir::cleanPath(info.absoluteDir().filePath(
        QLatin1Char('.') + info.fileName() + QLatin1Char('.') + part + QStringLiteral(".part")));
    // The note goes first: a work file is never without it. Should the note fail (a full
    // disk), the work file is still written, and a run that ends in the middle leaves it for
    // the user; a link where the notes' folder should be is refused.
    const SafeFile::PrivateFolder notes = workNotesFolder();
    if (!notes.isOpen()) {
        // The notes serve our own clean-up only: the user's file is written all the same.
        if (notes.failure() == SafeFile::notOwnFolder) {
            const QString why = folderFailure(notes.path(), notes.failure());
            PerfMonitor::log(QStringLiteral("未写完的文件没有记下（%1），此时崩溃会留下隐藏的 %2")
                                 .arg(why, path));
            if (refused)
                *refused = why;
        }
        return path;
    }
    const QByteArray draft = encoded(part + QStringLiteral(".new"));
    const int fd = ::openat(notes.handle(), draft.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool ok = fd >= 0 && writeAll(fd, encoded(path) + '\n') && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok || ::renameat(notes.handle(), draft.constData(), notes.handle(),
                          encoded(part).constData()) != 0)
        ::unlinkat(notes.handle(), draft.constData(), 0);
    return path;
}

void forgetWorkPath(const QString &workPath)
{
    const QString part = workPart(workPath);
    if (part.isEmpty())
        return;
    const SafeFile::PrivateFolder notes = workNotesFolder();
    if (notes.isOpen())
        ::unlinkat(notes.handle(), encoded(part).constData(), 0);
}

} // namespace vistrel::record

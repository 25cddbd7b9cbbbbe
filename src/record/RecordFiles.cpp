#include "record/RecordFiles.h"
#include "record/RecordFilesParts.h"

#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "record/QuitNotes.h"
#include "record/RecordRules.h"
#include "record/VideoFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Copies and moves that count only when complete, the note of a saved copy, and the
// messages about folders.

namespace vistrel::record {

namespace files {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Writes all of `data` to the descriptor; false with errno set when the disk takes less.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// The file at `name` in the open folder `dirfd`, as it is (a link is not followed), when it
// is a regular file of this user; otherwise nothing.
std::optional<struct stat> ownRegularFile(int dirfd, const QString &name)
{
    struct stat st {};
    if (::fstatat(dirfd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return std::nullopt;
    return st;
}

// The names in the open folder `dirfd` (links, folders and all; nothing is followed).
QStringList namesIn(int dirfd)
{
    QStringList names;
    const int copy = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return names;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QStringLiteral(".") && name != QStringLiteral(".."))
            names.append(name);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

// The content of a small regular file of this user at `name` in `dirfd` (no link followed,
// no FIFO waited on); nothing when it is not one. With `keepOpen`, the file stays open there.
std::optional<QByteArray> readOwnSmallFile(int dirfd, const QString &name, int *keepOpen)
{
    const int fd =
        ::openat(dirfd, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        st.st_size > 4096) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    if (::pread(fd, data.data(), size_t(data.size()), 0) != ssize_t(data.size())) {
        ::close(fd);
        return std::nullopt;
    }
    if (keepOpen)
        *keepOpen = fd;
    else
        ::close(fd);
    return data;
}

bool renameOver(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = folderFailure(QFileInfo(to).absolutePath(), errno);
    return false;
}

// Copies `source` into the open work file, all of it or nothing that counts. A failed write
// names the folder of the work file and the reason.
bool copyInto(const QString &source, WorkFile &part, QString *error)
{
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(source, systemError(errno));
        return false;
    }
    const QString folder = QFileInfo(part.path()).absolutePath();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(source, systemError(errno));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(part.handle(), buffer.left(n))) {
            if (error)
                *error = folderFailure(folder, errno);
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

QString besideRecording(const QString &path, const QString &suffix)
{
    QString base = path;
    if (base.endsWith(QStringLiteral(".mp4.part")))
        base.chop(5);
    return base + suffix;
}

namespace {

QString savedNoteOf(const QString &path)
{
    return besideRecording(path, QStringLiteral(".saved"));
}

} // namespace

QString savedWhole(const QString &path)
{
    QFile note(savedNoteOf(path));
    if (!note.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = note.readAll().split('\n');
    if (lines.size() < 2)
        return {};
    const QString saved = QString::fromUtf8(lines[0]);
    bool ok = false;
    const qint64 size = lines[1].toLongLong(&ok);
    const QFileInfo info(saved);
    return ok && info.isFile() && info.size() == size ? saved : QString();
}

namespace {

void writeSavedNote(const QString &path, const QString &saved, qint64 size)
{
    QFile note(savedNoteOf(path));
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        note.write(saved.toUtf8() + '\n' + QByteArray::number(size) + '\n');
        note.flush();
        ::fsync(note.handle());
    }
}

int audioTrackCount(const QString &path)
{
    const std::optional<VideoFacts> facts = probeVideo(path);
    return facts ? facts->audioTracks : 0;
}

} // namespace

// Puts the recording at `path` into `saveDir` under a free name made of `name`. With
// `rewrite`, or with two audio tracks, it is written anew as a plain MP4 with one audio
// track; otherwise (or when that fails) it goes as it is, by a rename where the file
// systems allow. A note beside the recording names the copy from just before it takes its
// name until the recording is gone, so that a run ended in between leaves no double.
bool placeRecording(const QString &path, const QString &name, const QString &saveDir, bool rewrite,
                    QString *saved, QString *error)
{
    if (!QDir().mkpath(saveDir)) {
        if (error)
            *error = folderFailure(saveDir, errno);
        return false;
    }
    const QString target = uniquePath(saveDir, name);
    const int tracks = audioTrackCount(path);
    if (!rewrite && tracks < 2 &&
        std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) ==
            0) {
        forgetSaved(path);
        if (saved)
            *saved = target;
        return true;
    }
    QString why;
    // One way of writing the file, through a work file of its own (a failed way takes its
    // file along).
    const auto placeBy = [&](const std::function<bool(WorkFile &)> &write) {
        WorkFile part(target);
        if (!part.isOpen()) {
            why = part.error();
            return false;
        }
        if (!write(part))
            return false;
        writeSavedNote(path, target, QFileInfo(part.path()).size());
        if (part.commit(target, &why))
            return true;
        forgetSaved(path);
        return false;
    };
    const auto mixed = [&](WorkFile &part) { return mixDownAudio(path, part.path(), &why); };
    const auto plain = [&](WorkFile &part) { return remuxVideo(path, part.path(), &why); };
    // The picture with the first track (the system audio) rather than nothing.
    const auto firstTrack = [&](WorkFile &part) { return remuxVideo(path, part.path(), &why, 1); };
    const auto asItIs = [&](WorkFile &part) { return copyInto(path, part, &why); };
    bool placed = false;
    if (tracks > 1)
        placed = placeBy(mixed) || placeBy(firstTrack);
    else if (rewrite)
        placed = placeBy(plain);
    if (!placed && !placeBy(asItIs)) {
        if (error)
            *error = why;
        return false;
    }
    QFile::remove(path);
    forgetSaved(path);
    if (saved)
        *saved = target;
    return true;
}

QStringList placesFor(const QString &saveDir)
{
    QStringList places{QDir::cleanPath(saveDir)};
    for (const QString &instead :
         {QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QDir::homePath()}) {
        if (!instead.isEmpty() && !places.contains(QDir::cleanPath(instead)))
            places.append(QDir::cleanPath(instead));
    }
    return places;
}

} // namespace files

using namespace files;

bool copyComplete(const QString &source, const QString &destination, QString *error)
{
    WorkFile part(destination);
    if (!part.isOpen()) {
        if (error)
            *error = part.error();
        return false;
    }
    return copyInto(source, part, error) && part.commit(destination, error);
}

bool moveComplete(const QString &source, const QString &destination, QString *error)
{
    // A rename never leaves half a file: on the same file system it is the whole move. It
    // must not replace a file that is there, as the copy below would not either.
    if (!QFileInfo::exists(destination) &&
        std::rename(QFile::encodeName(source).constData(),
                    QFile::encodeName(destination).constData()) == 0)
        return true;
    if (!copyComplete(source, destination, error))
        return false;
    QFile::remove(source);
    return true;
}

bool replaceFile(const QString &work, const QString &path, QString *error)
{
    return renameOver(work, path, error);
}

QString tempFolderFailure(const QString &folder, int code)
{
    return LF(QStringLiteral("临时文件夹 %@ 写不进去：%@"),
              {shownFolder(folder), writeReason(code)});
}

void noteSaved(const QString &path, const QString &saved)
{
    writeSavedNote(path, saved, QFileInfo(saved).size());
}

void forgetSaved(const QString &path)
{
    QFile::remove(savedNoteOf(path));
}

bool keepInFolder(const QString &path, const QString &saveDir, QString *saved, QString *error)
{
    return placeRecording(path, QFileInfo(path).fileName(), saveDir, false, saved, error);
}

bool keepAtQuit(const QString &path, const QString &saveDir, const QString &chosen, QString *saved,
                QString *error)
{
    QString placed;
    bool kept = false;
    const QStringList places = placesFor(saveDir);
    // (The screenshots folder's reason is the one told.)
    for (qsizetype i = 0; i < places.size() && !kept; ++i)
        kept = keepInFolder(path, places[i], &placed, i == 0 ? error : nullptr);
    if (!kept)
        return false;
    // Nothing can be seen once the program has ended: the next start says where it went.
    const QString intended = chosen.isEmpty() ? saveDir : chosen;
    if (noteIfElsewhere(intended, placed))
        PerfMonitor::log(
            QStringLiteral("截图文件夹 %1 不能写入，退出时录屏存到了 %2").arg(intended, placed));
    if (saved)
        *saved = placed;
    return true;
}

} // namespace vistrel::record

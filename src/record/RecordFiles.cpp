#include "record/RecordFiles.h"

#include "core/Localization.h"
#include "record/RecordRules.h"
#include "record/VideoFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel::record {

namespace {

const QString folderPrefix = QStringLiteral("vistrel-recordings-");
const QString ownerNote = QStringLiteral("owner");
const QString ownerNoteDraft = QStringLiteral(".owner.new");
// The first line of an owner note: what no other program writes there.
const QByteArray ownerMagic = QByteArrayLiteral("Vistrel recording folder");

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A random part of 16 hexadecimal digits.
QString randomPart()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                    QLatin1Char('0'));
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
std::optional<QByteArray> readOwnSmallFile(int dirfd, const QString &name, int *keepOpen = nullptr)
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

// A folder as the user reads it in a message: below the home folder as "~/…" (short enough
// for a one-line toast), elsewhere as it is.
QString shownFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home)
        return QStringLiteral("~");
    if (home != QStringLiteral("/") && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// The folder of notes that name the hidden work files this program writes.
QString workNotesFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/Vistrel/WorkFiles"));
}

// The random part of a hidden work file's name, or nothing when the name is not one.
QString workPart(const QString &workPath)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.([0-9a-f]{16})\\.part$"));
    const QRegularExpressionMatch match = pattern.match(QFileInfo(workPath).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
}

bool renameOver(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = systemError(errno);
    return false;
}

// A hidden file beside a destination that a copy, a mix-down or a remux writes before it
// takes the destination's name. It is created empty (0666 less the umask, like every saved
// file) and locked for as long as this object lives, so that the next start can tell the
// work file of a run that ended in the middle (no one holds it) from one being written.
// Removed when the object goes unless commit() gave it its name.
class WorkFile {
public:
    explicit WorkFile(const QString &destination) : path_(hiddenWorkPath(destination))
    {
        fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     0666);
        if (fd_ < 0)
            error_ = systemError(errno);
        else
            ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~WorkFile()
    {
        if (fd_ >= 0 && !committed_)
            QFile::remove(path_);
        if (fd_ >= 0)
            ::close(fd_);
        forgetWorkPath(path_);
    }
    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    QString path() const { return path_; }
    int handle() const { return fd_; }
    QString error() const { return error_; }

    // Once everything is written (by this handle or another): onto the disk, then under
    // the destination's name.
    bool commit(const QString &destination, QString *error)
    {
        if (::fsync(fd_) != 0) {
            if (error)
                *error = systemError(errno);
            return false;
        }
        if (!renameOver(path_, destination, error))
            return false;
        committed_ = true;
        return true;
    }

private:
    QString path_;
    QString error_;
    int fd_ = -1;
    bool committed_ = false;
};

// Copies `source` into the open work file, all of it or nothing that counts.
bool copyInto(const QString &source, WorkFile &part, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    QFile out;
    if (!out.open(part.handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            if (error)
                *error = in.errorString();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            if (error)
                *error = out.errorString();
            return false;
        }
    }
    if (!out.flush()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    out.close();
    if (QFileInfo(part.path()).size() != in.size()) {
        if (error)
            *error = QStringLiteral("short copy");
        return false;
    }
    return true;
}

// The start time of a process in clock ticks after boot (field 22 of /proc/PID/stat);
// empty when no such process runs.
QByteArray processStart(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks: count the fields after its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 3 (the state) is the first after the name; field 22 is the start time.
    return fields.size() > 19 ? fields[19] : QByteArray();
}

// The owner note of a folder: the mark that makes the folder this program's, with the folder's
// own name and the process that made it (its id and start time).
QByteArray ownerText(const QString &folderName, qint64 pid)
{
    QByteArray start = processStart(pid);
    if (start.isEmpty())
        start = "0";
    return ownerMagic + '\n' + encoded(folderName) + '\n' + QByteArray::number(pid) + ' ' + start +
           '\n';
}

struct Owner {
    qint64 pid = 0;
    QByteArray start;
};

// The process named by an owner note for the folder `folderName`; nothing when the note is
// not one this program wrote for that folder (a note is written whole or not at all).
std::optional<Owner> parseOwner(const QByteArray &note, const QString &folderName)
{
    const QList<QByteArray> lines = note.split('\n');
    if (lines.size() != 4 || lines[0] != ownerMagic || lines[1] != encoded(folderName) ||
        !lines[3].isEmpty())
        return std::nullopt;
    const QList<QByteArray> fields = lines[2].split(' ');
    bool ok = false;
    Owner owner;
    owner.pid = fields.value(0).toLongLong(&ok);
    if (fields.size() != 2 || !ok || owner.pid <= 0 || fields[1].isEmpty())
        return std::nullopt;
    owner.start = fields[1];
    return owner;
}

bool ownerRuns(const Owner &owner)
{
    return processStart(owner.pid) == owner.start;
}

// Writes the owner note of the fresh folder whole: to a hidden name, onto the disk, then under
// its own name. Returns the note, open and locked for the life of the process, or -1 with
// the system's error number in `code`.
int writeOwnerNote(const QString &folder, int *code)
{
    const int dirfd =
        ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0) {
        *code = errno;
        return -1;
    }
    const QByteArray draft = encoded(ownerNoteDraft);
    const int fd = ::openat(dirfd, draft.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool ok =
        fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        writeAll(fd, ownerText(QFileInfo(folder).fileName(), ::getpid())) && ::fsync(fd) == 0 &&
        ::renameat(dirfd, draft.constData(), dirfd, encoded(ownerNote).constData()) == 0;
    if (!ok) {
        *code = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(dirfd, draft.constData(), 0);
        }
        ::close(dirfd);
        return -1;
    }
    ::fsync(dirfd); // the new name too
    ::close(dirfd);
    return fd;
}

// Names this program gives files in its recording folders. Recordings: "Vistrel", the word
// for a recording in some language, the time, perhaps " (2)", ".mp4", and ".part" while
// written.
bool isRecordingName(const QString &name)
{
    const QRegularExpression pattern(
        QStringLiteral("^Vistrel .+ \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}( "
                       "\\(\\d+\\))?\\.mp4(\\.part)?$"));
    return pattern.match(name).hasMatch();
}

// Work files of a mix-down or trim: a fresh UUID and ".mp4".
bool isWorkFile(const QString &name)
{
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.mp4$"));
    return uuid.match(name).hasMatch();
}

// Every file of the program's own naming in its recording folders: recordings, their remux
// (".part.plain"), the note of a saved copy (".saved"), work files and the owner note's
// draft (the owner note itself goes last, with the folder).
bool isOwnName(const QString &name)
{
    if (isRecordingName(name) || isWorkFile(name) || name == ownerNoteDraft)
        return true;
    for (const QString &suffix : {QStringLiteral(".plain"), QStringLiteral(".saved")}) {
        if (name.endsWith(suffix) && isRecordingName(name.chopped(suffix.size())))
            return true;
    }
    return false;
}

// Whether a video file (perhaps cut off in the middle of a fragment) has a first picture.
bool holdsAPicture(const QString &path)
{
    FrameReader reader;
    return reader.open(path) && !reader.frameAt(0).isNull();
}

// A recording worth keeping lies in the open folder (a claimed name is empty until its
// recording has a picture).
bool holdsRecording(int dirfd)
{
    for (const QString &name : namesIn(dirfd)) {
        if (!isRecordingName(name))
            continue;
        if (const auto st = ownRegularFile(dirfd, name); st && st->st_size > 0)
            return true;
    }
    return false;
}

// Removes the files of the program's own naming from the open folder at `path`, then the
// owner note and the folder, when nothing else is left in it. False when the folder stays.
bool clearFolder(int dirfd, const QString &path)
{
    for (const QString &name : namesIn(dirfd)) {
        if (isOwnName(name) && ownRegularFile(dirfd, name))
            ::unlinkat(dirfd, encoded(name).constData(), 0);
    }
    if (namesIn(dirfd) != QStringList{ownerNote})
        return false;
    ::unlinkat(dirfd, encoded(ownerNote).constData(), 0);
    return ::rmdir(encoded(path).constData()) == 0;
}

// Whether a file in the open folder still changes (a program that writes it without the
// lock). Only a folder whose files changed in the last few seconds is watched, for a moment.
bool stillGrowing(int dirfd)
{
    const auto snapshot = [dirfd] {
        QList<std::pair<qint64, qint64>> files; // size, change time in nanoseconds
        for (const QString &name : namesIn(dirfd)) {
            if (const auto st = ownRegularFile(dirfd, name))
                files.append({qint64(st->st_size),
                              qint64(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec});
        }
        return files;
    };
    const QList<std::pair<qint64, qint64>> before = snapshot();
    qint64 newest = 0;
    for (const auto &file : before)
        newest = std::max(newest, file.second);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (nowNs - newest > qint64(3) * 1000000000)
        return false;
    // A writer adds a fragment at least every second.
    QThread::msleep(1500);
    return snapshot() != before;
}

QString savedNote(const QString &path)
{
    QString base = path;
    if (base.endsWith(QStringLiteral(".mp4.part")))
        base.chop(5);
    return base + QStringLiteral(".saved");
}

// The copy that noteSaved() named, when it is still there as it was written.
QString savedWhole(const QString &path)
{
    QFile note(savedNote(path));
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

void writeSavedNote(const QString &path, const QString &saved, qint64 size)
{
    QFile note(savedNote(path));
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
            *error = QStringLiteral("cannot create %1: %2").arg(saveDir, systemError(errno));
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

// Removes the work files that notes name and no running program holds (their run ended).
// A note names one file by its full path; the file goes only when it is still a regular
// file of this user (not a link) whose name carries the note's random part.
QStringList removeDeadWorkFiles()
{
    QStringList removed;
    const int dirfd = ::open(encoded(workNotesFolder()).constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0)
        return removed;
    struct stat folder {};
    if (::fstat(dirfd, &folder) != 0 || folder.st_uid != ::getuid()) {
        ::close(dirfd);
        return removed;
    }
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
    ::close(dirfd);
    return removed;
}

// The recording folder of this process: the owner note stays open, and locked, until the
// process ends.
struct OwnFolder {
    QString path;
    int note = -1;
    bool keep = false;
    ~OwnFolder()
    {
        // Also when the program ends without quitting (its display went away): a recording
        // still in the folder is left for the next start.
        if (path.isEmpty())
            return;
        const int dirfd =
            ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirfd >= 0) {
            if (!keep && !holdsRecording(dirfd))
                clearFolder(dirfd, path);
            ::close(dirfd);
        }
        ::close(note);
    }
};

OwnFolder &ownFolder()
{
    static OwnFolder folder;
    return folder;
}

// Recovers the recordings of one dead run's folder (open as `dirfd`, at `path`).
void recoverFolder(int dirfd, const QString &path, const QString &saveDir, Recovery *result)
{
    const QDir dir(path);
    bool keep = false;
    // A finished recording (X.mp4) wins over the fragments it was made from (X.mp4.part),
    // which sort after it.
    QStringList done;
    for (const QString &name : namesIn(dirfd)) {
        if (!isRecordingName(name) || !ownRegularFile(dirfd, name))
            continue;
        QString base = name;
        if (name.endsWith(QStringLiteral(".mp4.part")))
            base.chop(5);
        if (done.contains(base))
            continue;
        const QString file = dir.filePath(name);
        // Saved whole before the run ended (or put in place by a start that ended just
        // after): not a second time.
        if (const QString saved = savedWhole(file); !saved.isEmpty()) {
            done.append(base);
            result->savedBefore.append(saved);
            continue;
        }
        if (QFileInfo(file).size() == 0 || !holdsAPicture(file))
            continue; // nothing to see in it
        QString target;
        QString error;
        if (placeRecording(file, base, saveDir, true, &target, &error)) {
            done.append(base);
            result->moved.append(target);
        } else {
            keep = true;
            result->failures.append({file, error});
        }
    }
    if (!keep && clearFolder(dirfd, path))
        ++result->foldersRemoved;
}

} // namespace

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

int makeRecordingFolder(const QString &tempRoot, QString *path, QString *error)
{
    const QString temp = QDir::cleanPath(tempRoot);
    QByteArray pattern = encoded(temp + QLatin1Char('/') + folderPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = tempFolderFailure(temp, errno);
        return -1;
    }
    int code = 0;
    const int note = writeOwnerNote(QFile::decodeName(pattern), &code);
    if (note < 0) {
        // A folder without its note would be no one's: it goes at once.
        ::rmdir(pattern.constData());
        if (error)
            *error = tempFolderFailure(temp, code);
        return -1;
    }
    if (path)
        *path = QFile::decodeName(pattern);
    return note;
}

QString recordingFolder(QString *error)
{
    OwnFolder &own = ownFolder();
    if (own.path.isEmpty()) {
        QString path;
        const int note = makeRecordingFolder(
            QStandardPaths::writableLocation(QStandardPaths::TempLocation), &path, error);
        if (note < 0)
            return {};
        own.path = path;
        own.note = note;
    }
    return own.path;
}

void keepRecordingFolder()
{
    ownFolder().keep = true;
}

QString tempFolderFailure(const QString &folder, int code)
{
    QString reason;
    switch (code) {
    case ENOSPC:
        reason = L(QStringLiteral("磁盘已满"));
        break;
    case EDQUOT:
        reason = L(QStringLiteral("超出了磁盘配额"));
        break;
    case EROFS:
        reason = L(QStringLiteral("文件系统是只读的"));
        break;
    case EACCES:
    case EPERM:
        reason = L(QStringLiteral("没有写入权限"));
        break;
    case EFBIG:
        reason = L(QStringLiteral("文件超过了大小上限"));
        break;
    default:
        reason = systemError(code);
    }
    return LF(QStringLiteral("临时文件夹 %@ 写不进去：%@"), {shownFolder(folder), reason});
}

QString hiddenWorkPath(const QString &destination)
{
    const QString part = randomPart();
    const QFileInfo info(destination);
    const QString path = QDir::cleanPath(info.absoluteDir().filePath(
        QLatin1Char('.') + info.fileName() + QLatin1Char('.') + part + QStringLiteral(".part")));
    // The note goes first: a work file is never without it. Should the note fail, the work
    // file is still written, and a run that ends in the middle leaves it for the user.
    const QString notes = workNotesFolder();
    if (QDir().mkpath(notes)) {
        QFile::setPermissions(notes, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner);
        const QByteArray draft = encoded(notes + QLatin1Char('/') + part + QStringLiteral(".new"));
        const int fd =
            ::open(draft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && writeAll(fd, encoded(path) + '\n') && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok ||
            ::rename(draft.constData(), encoded(notes + QLatin1Char('/') + part).constData()) != 0)
            ::unlink(draft.constData());
    }
    return path;
}

void forgetWorkPath(const QString &workPath)
{
    const QString part = workPart(workPath);
    if (!part.isEmpty())
        ::unlink(encoded(workNotesFolder() + QLatin1Char('/') + part).constData());
}

void noteSaved(const QString &path, const QString &saved)
{
    writeSavedNote(path, saved, QFileInfo(saved).size());
}

void forgetSaved(const QString &path)
{
    QFile::remove(savedNote(path));
}

bool keepInFolder(const QString &path, const QString &saveDir, QString *saved, QString *error)
{
    return placeRecording(path, QFileInfo(path).fileName(), saveDir, false, saved, error);
}

Recovery recoverRecordings(const QString &tempRoot, const QString &saveDir)
{
    Recovery result;
    result.workFilesRemoved = removeDeadWorkFiles();
    const QString own = ownFolder().path;
    const int rootfd = ::open(encoded(tempRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootfd < 0)
        return result;
    const QRegularExpression folderName(QStringLiteral("^vistrel-recordings-[A-Za-z0-9]{6,}$"));
    for (const QString &name : namesIn(rootfd)) {
        const QString path = QDir::cleanPath(QDir(tempRoot).filePath(name));
        if (!folderName.match(name).hasMatch() || path == own)
            continue;
        // The folder itself, never what a link of that name points to.
        const int dirfd = ::openat(rootfd, encoded(name).constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirfd < 0)
            continue;
        struct stat folder {};
        int note = -1;
        if (::fstat(dirfd, &folder) == 0 && S_ISDIR(folder.st_mode) &&
            folder.st_uid == ::getuid()) {
            const std::optional<QByteArray> text = readOwnSmallFile(dirfd, ownerNote, &note);
            const std::optional<Owner> owner = text ? parseOwner(*text, name) : std::nullopt;
            // Without our note it is not ours, whatever its name. With it: the lock (held by
            // a running program, or by another start recovering it this moment), the
            // process and the files' growth say whether its run is over.
            if (owner) {
                if (::flock(note, LOCK_EX | LOCK_NB) != 0 || ownerRuns(*owner) ||
                    stillGrowing(dirfd))
                    result.inUse.append(path);
                else
                    recoverFolder(dirfd, path, saveDir, &result);
            }
        }
        if (note >= 0)
            ::close(note);
        ::close(dirfd);
    }
    ::close(rootfd);
    return result;
}

QString recoveredMessage(const QString &chosen, bool chosenExists, const QString &used,
                         const QStringList &names)
{
    const QString list = names.join(L(QStringLiteral("、")));
    if (chosen.isEmpty() || QDir::cleanPath(chosen) == QDir::cleanPath(used))
        return LF(QStringLiteral("找回了上次中断的录屏，已放进截图文件夹：%@"), {list});
    const QString from = shownFolder(chosen);
    const QString to = shownFolder(used);
    return chosenExists
               ? LF(QStringLiteral("截图文件夹 %@ 写不进去，找回的上次中断的录屏已放进 %@：%@"),
                    {from, to, list})
               : LF(QStringLiteral("截图文件夹 %@ 不在了，找回的上次中断的录屏已放进 %@：%@"),
                    {from, to, list});
}

} // namespace vistrel::record

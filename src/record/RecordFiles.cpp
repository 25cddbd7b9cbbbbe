#include "record/RecordFiles.h"

#include "record/RecordRules.h"
#include "record/VideoFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace vistrel::record {

namespace {

const QString folderPrefix = QStringLiteral("vistrel-recordings-");
const QString ownerNote = QStringLiteral("owner");

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A hidden name beside `destination` that no file takes yet.
QString hiddenPartName(const QString &destination)
{
    const QFileInfo info(destination);
    return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".") +
                               QUuid::createUuid().toString(QUuid::Id128).left(8) +
                               QStringLiteral(".part"));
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
    explicit WorkFile(const QString &destination) : path_(hiddenPartName(destination))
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

QByteArray ownerText(qint64 pid)
{
    return QByteArray::number(pid) + ' ' + processStart(pid) + '\n';
}

// Whether the process that wrote the owner note of `folder` still runs.
bool ownerRuns(const QString &folder)
{
    QFile note(QDir(folder).filePath(ownerNote));
    if (!note.open(QIODevice::ReadOnly)) {
        // A folder of an older version, or one whose note is being written this moment: it
        // counts as left behind once it is a minute old.
        return QFileInfo(folder).lastModified().secsTo(QDateTime::currentDateTime()) < 60;
    }
    const QList<QByteArray> fields = note.readAll().trimmed().split(' ');
    const qint64 pid = fields.value(0).toLongLong();
    if (pid <= 0)
        return false;
    const QByteArray start = processStart(pid);
    return !start.isEmpty() && (fields.size() < 2 || fields[1] == start);
}

bool isWorkFile(const QString &name)
{
    // Mix-down and trim write their work files under a fresh UUID.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.mp4$"));
    return uuid.match(name).hasMatch();
}

// Whether a video file (perhaps cut off in the middle of a fragment) has a first picture.
bool holdsAPicture(const QString &path)
{
    FrameReader reader;
    return reader.open(path) && !reader.frameAt(0).isNull();
}

// A recording worth keeping lies in the folder (a claimed name is empty until its
// recording has a picture).
bool holdsRecording(const QString &folder)
{
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString name = file.fileName();
        if ((name.endsWith(QStringLiteral(".mp4")) || name.endsWith(QStringLiteral(".mp4.part"))) &&
            !isWorkFile(name) && file.size() > 0)
            return true;
    }
    return false;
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

// The hidden work files that copies, recoveries and GIF exports write into the screenshots
// folder: "." + the file's name, for copies also a dot and eight letters, + ".part".
bool isHiddenWorkFile(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.(mp4|gif)(\\.[0-9a-f]{8})?\\.part$"));
    return pattern.match(name).hasMatch();
}

// Removes the hidden work files in `folder` that no process holds (their run ended).
QStringList removeDeadWorkFiles(const QString &folder)
{
    QStringList removed;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!isHiddenWorkFile(file.fileName()) || file.ownerId() != ::getuid())
            continue;
        const QString path = file.absoluteFilePath();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Taken only when no running copy holds the file; it is removed while held.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && QFile::remove(path))
            removed.append(path);
        ::close(fd);
    }
    return removed;
}

struct TempFolder {
    std::unique_ptr<QTemporaryDir> dir;
    ~TempFolder()
    {
        // Also when the program ends without quitting (its display went away): a recording
        // still in the folder is left for the next start.
        if (dir && dir->autoRemove() && holdsRecording(dir->path()))
            dir->setAutoRemove(false);
    }
};

TempFolder &tempFolder()
{
    static TempFolder folder;
    return folder;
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

QString recordingFolder(QString *error)
{
    TempFolder &folder = tempFolder();
    if (!folder.dir) {
        const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        auto dir = std::make_unique<QTemporaryDir>(temp + QStringLiteral("/") + folderPrefix +
                                                   QStringLiteral("XXXXXX"));
        if (!dir->isValid()) {
            if (error)
                *error = QStringLiteral("cannot create a folder in %1: %2")
                             .arg(QDir::toNativeSeparators(temp), dir->errorString());
            return {};
        }
        QFile note(dir->filePath(ownerNote));
        if (note.open(QIODevice::WriteOnly))
            note.write(ownerText(::getpid()));
        folder.dir = std::move(dir);
    }
    return folder.dir->path();
}

void keepRecordingFolder()
{
    if (TempFolder &folder = tempFolder(); folder.dir)
        folder.dir->setAutoRemove(false);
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
    result.workFilesRemoved = removeDeadWorkFiles(saveDir);
    const QDir root(tempRoot);
    const QString own = tempFolder().dir ? tempFolder().dir->path() : QString();
    for (const QFileInfo &folder :
         root.entryInfoList({folderPrefix + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden)) {
        if (folder.ownerId() != ::getuid() || folder.absoluteFilePath() == own ||
            ownerRuns(folder.absoluteFilePath()))
            continue;
        const QDir dir(folder.absoluteFilePath());
        bool keep = false;
        // A finished recording (X.mp4) wins over the fragments it was made from (X.mp4.part).
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QStringList done;
        for (const QString &name : names) {
            QString base = name;
            if (name.endsWith(QStringLiteral(".mp4.part")))
                base.chop(5);
            else if (!name.endsWith(QStringLiteral(".mp4")) || isWorkFile(name))
                continue;
            if (done.contains(base))
                continue;
            const QString path = dir.filePath(name);
            // Saved whole before the run ended (or put in place by a start that ended just
            // after): not a second time.
            if (const QString saved = savedWhole(path); !saved.isEmpty()) {
                done.append(base);
                result.savedBefore.append(saved);
                continue;
            }
            if (QFileInfo(path).size() == 0 || !holdsAPicture(path))
                continue; // nothing to see in it
            QString target;
            QString error;
            if (placeRecording(path, base, saveDir, true, &target, &error)) {
                done.append(base);
                result.moved.append(target);
            } else {
                keep = true;
                result.failures.append({path, error});
            }
        }
        if (!keep && QDir(dir).removeRecursively())
            ++result.foldersRemoved;
    }
    return result;
}

} // namespace vistrel::record

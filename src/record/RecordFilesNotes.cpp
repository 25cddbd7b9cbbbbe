#include "record/RecordFiles.h"
#include "record/RecordFilesParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The private folder of this run's recordings and the owner note that marks it as ours.

namespace vistrel::record {

namespace files {

const QString ownerNote = QStringLiteral("owner");

namespace {

const QString folderPrefix = QStringLiteral("vistrel-recordings-");
const QString ownerNoteDraft = QStringLiteral(".owner.new");
// The first line of an owner note: what no other program writes there.
const QByteArray ownerMagic = QByteArrayLiteral("Vistrel recording folder");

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

} // namespace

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

namespace {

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

} // namespace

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

namespace {

// Work files of a mix-down or trim: a fresh UUID and ".mp4".
bool isWorkFile(const QString &name)
{
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.mp4$"));
    return uuid.match(name).hasMatch();
}

// Every file of the program's own naming in its recording folders: recordings, their remux
// (".part.plain"), the note of a saved copy (".saved"), the mark of a kept one (".kept"),
// work files and the owner note's
// draft (the owner note itself goes last, with the folder).
bool isOwnName(const QString &name)
{
    if (isRecordingName(name) || isWorkFile(name) || name == ownerNoteDraft)
        return true;
    for (const QString &suffix :
         {QStringLiteral(".plain"), QStringLiteral(".saved"), QStringLiteral(".kept")}) {
        if (name.endsWith(suffix) && isRecordingName(name.chopped(suffix.size())))
            return true;
    }
    return false;
}

} // namespace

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

namespace {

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

} // namespace

QString keptNote(const QString &recording)
{
    return besideRecording(recording, QStringLiteral(".kept"));
}

QString ownRecordingFolder()
{
    return ownFolder().path;
}

} // namespace files

using namespace files;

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

void keepRecordingFolder(const QString &recording)
{
    keepRecordingFolder();
    const int fd = ::open(encoded(keptNote(recording)).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace vistrel::record

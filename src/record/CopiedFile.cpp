#include "record/CopiedFile.h"

#include "core/Background.h"
#include "core/PerfMonitor.h"
#include "platform/ClipboardFiles.h"
#include "platform/SafeFile.h"
#include "record/RecordFiles.h"
#include "record/RecordFilesParts.h"
#include "record/VideoFile.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QMutex>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vistrel::record {

namespace {

// The note in each folder of a copy: this first line, then the name of the one file we put
// there, then the clipboard it was offered on (see thisDisplay()).
constexpr char noteName[] = ".vistrel-copy";
constexpr char noteMark[] = "Vistrel clipboard copy";
constexpr char folderPrefix[] = "copy-";

// The clipboard that a copy made here is offered on: this machine's X display. Its screen
// number aside (":1.0" and ":1" share one clipboard).
QByteArray thisDisplay()
{
    QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon);
    if (colon >= 0 && dot > colon)
        display.truncate(dot);
    return QSysInfo::machineHostName().toUtf8() + ' ' + display;
}

// The folders this process made, each with its note held open and locked (flock) for the
// life of the process: no start of another instance removes them meanwhile. The lock also
// keeps a clearing and the making of a folder apart.
QMutex &madeLock()
{
    static QMutex lock;
    return lock;
}
QHash<QString, int> &madeHere()
{
    static QHash<QString, int> made;
    return made;
}

// The status of `path` itself (a link is not followed); false when it does not exist.
bool statOf(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

// What the note of a copy's folder says.
struct Noted {
    QString name;       // the file we put there: a plain file name
    QByteArray display; // the clipboard it was offered on; empty when not noted
};

// The note open at `fd`, when it is a regular file of ours with our mark and a plain file name.
std::optional<Noted> readNote(int fd)
{
    struct stat st {};
    QByteArray data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        st.st_size < 4096) {
        data.resize(qsizetype(st.st_size));
        if (::pread(fd, data.data(), std::size_t(data.size()), 0) != ssize_t(data.size()))
            data.clear();
    }
    const QList<QByteArray> lines = data.split('\n');
    if (lines.size() < 2 || lines[0] != noteMark)
        return std::nullopt;
    Noted noted{QFile::decodeName(lines[1]), lines.size() > 3 ? lines[2] : QByteArray()};
    if (noted.name.isEmpty() || noted.name.contains(u'/') || noted.name == QLatin1String(".") ||
        noted.name == QLatin1String("..") || noted.name == QLatin1String(noteName))
        return std::nullopt;
    return noted;
}

int openNote(const QString &folder)
{
    const QString note = QDir(folder).filePath(QString::fromLatin1(noteName));
    return ::open(QFile::encodeName(note).constData(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Removes the file `name` that we put into the copy's folder `dir` (when it is still a
// regular file of this user), then the note and the folder when nothing else is left.
// True when the file was there and is gone.
bool removeCopy(const QString &dir, const QString &name)
{
    const QString file = QDir(dir).filePath(name);
    bool removed = false;
    struct stat fileStat {};
    if (statOf(file, &fileStat)) {
        if (!S_ISREG(fileStat.st_mode) || fileStat.st_uid != ::getuid())
            return false; // not the file we put there
        if (::unlink(QFile::encodeName(file).constData()) != 0)
            return false;
        removed = true;
    }
    // The folder goes only when the note was all that was left.
    const QStringList rest =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (rest == QStringList{QString::fromLatin1(noteName)} &&
        QFile::remove(QDir(dir).filePath(QString::fromLatin1(noteName))))
        ::rmdir(QFile::encodeName(dir).constData());
    return removed;
}

} // namespace

void CopiedFile::offer(const QString &path)
{
    auto *mime = new QMimeData;
    const QUrl url = QUrl::fromLocalFile(path);
    mime->setUrls({url});
    mime->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArray("copy\n") + url.toEncoded());
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

QString CopiedFile::cacheFolder(QString *error)
{
    return ownCacheFolder({}, error);
}

QString CopiedFile::copiesFolder(QString *error)
{
    return ownCacheFolder({QStringLiteral("copied")}, error);
}

QString CopiedFile::ownCacheFolder(const QStringList &below, QString *error)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        if (error)
            *error = QStringLiteral("no cache folder");
        return {};
    }
    const SafeFile::PrivateFolder folder(cache, QStringList{QStringLiteral("Vistrel")} + below);
    if (!folder.isOpen()) {
        if (error)
            *error = folderFailure(folder.path(), folder.failure());
        return {};
    }
    return folder.path();
}

CopiedFile::Copy CopiedFile::makeCopy(const QString &path, bool mixAudio)
{
    Copy copy;
    const QString folder = copiesFolder(&copy.error);
    if (folder.isEmpty())
        return copy;
    QString dir;
    const QString name = QFileInfo(path).fileName();
    {
        QByteArray pattern =
            QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(folderPrefix))) + "XXXXXX";
        const QMutexLocker lock(&madeLock());
        if (!::mkdtemp(pattern.data())) {
            copy.error = folderFailure(folder, errno);
            return copy;
        }
        dir = QFile::decodeName(pattern);
        // The note first: a folder with a file is always one that a later start may clear,
        // and it stays locked while this process runs.
        const QByteArray note = pattern + '/' + noteName;
        const int fd =
            ::open(note.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const QByteArray text =
            QByteArray(noteMark) + '\n' + QFile::encodeName(name) + '\n' + thisDisplay() + '\n';
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || !files::writeAll(fd, text)) {
            copy.error = folderFailure(dir, errno);
            if (fd >= 0) {
                ::close(fd);
                ::unlink(note.constData());
            }
            ::rmdir(pattern.constData());
            return copy;
        }
        madeHere().insert(dir, fd);
    }
    const QString target = QDir(dir).filePath(name);
    QString mixError;
    if (mixAudio) {
        const QString part = QDir(dir).filePath(QStringLiteral(".mixing.part"));
        if (mixDownAudio(path, part, &mixError) &&
            std::rename(QFile::encodeName(part).constData(),
                        QFile::encodeName(target).constData()) == 0) {
            copy.path = target;
            copy.mixed = true;
            return copy;
        }
        QFile::remove(part);
        if (mixError.isEmpty())
            mixError = files::systemError(errno);
        mixError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(dir), mixError);
    }
    // The same file under a second name costs no room; another file system needs a copy.
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0 ||
        copyComplete(path, target, &copy.error)) {
        copy.path = target;
        if (!mixError.isEmpty())
            copy.error = mixError;
        return copy;
    }
    dropCopy(target);
    return copy;
}

void CopiedFile::dropCopy(const QString &copy)
{
    const QString dir = QFileInfo(copy).absolutePath();
    {
        const QMutexLocker lock(&madeLock());
        const int note = madeHere().value(dir, -1);
        const std::optional<Noted> noted = note >= 0 ? readNote(note) : std::nullopt;
        if (!noted || noted->name != QFileInfo(copy).fileName())
            return;
        madeHere().remove(dir);
        ::close(note);
    }
    QFile::remove(copy);
    QFile::remove(QDir(dir).filePath(QString::fromLatin1(noteName)));
    ::rmdir(QFile::encodeName(dir).constData());
}

QStringList CopiedFile::clearCopies(const QString &folder, const std::optional<QStringList> &named,
                                    const QSet<QString> &keep, const CopyBound &bound)
{
    QStringList removed;
    QSet<QString> offered;
    for (const QString &file : named.value_or(QStringList()))
        offered.insert(QDir::cleanPath(file));
    const QByteArray here = thisDisplay();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Copies whose clipboard this start cannot see (another display's, or this one's when it
    // did not answer): they stay within the bound. Their notes stay locked until the end, so
    // that no other start takes them meanwhile.
    struct Unseen {
        QString dir;
        QString name;
        qint64 age = 0;   // seconds since the copy was made
        qint64 bytes = 0; // the room its file takes
        int note = -1;
    };
    QList<Unseen> unseen;
    const QMutexLocker lock(&madeLock());
    const QStringList entries = QDir(folder).entryList(
        {QString::fromLatin1(folderPrefix) + QStringLiteral("*")},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString dir = QDir(folder).filePath(entry);
        struct stat st {};
        if (keep.contains(dir) || madeHere().contains(dir) || !statOf(dir, &st) ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        const int note = openNote(dir);
        if (note < 0)
            continue; // not marked as ours: it stays
        const std::optional<Noted> noted = readNote(note);
        // Held: the instance that made it still runs, and its clipboard may offer it.
        if (!noted || ::flock(note, LOCK_EX | LOCK_NB) != 0) {
            ::close(note);
            continue;
        }
        const QString file = QDir(dir).filePath(noted->name);
        if (named && noted->display == here) {
            // Offered on this display: its clipboard says whether it is still wanted.
            if (!offered.contains(QDir::cleanPath(file)) && removeCopy(dir, noted->name))
                removed.append(file);
            ::close(note);
            continue;
        }
        struct stat noteStat {};
        struct stat fileStat {};
        ::fstat(note, &noteStat);
        const qint64 bytes = statOf(file, &fileStat) ? qint64(fileStat.st_blocks) * 512 : 0;
        unseen.append({dir, noted->name, now - qint64(noteStat.st_mtim.tv_sec), bytes, note});
    }
    // The newest are kept first, up to the bound's room; what is older than the bound's age
    // goes whatever the room.
    std::sort(unseen.begin(), unseen.end(),
              [](const Unseen &a, const Unseen &b) { return a.age < b.age; });
    qint64 total = 0;
    for (const Unseen &copy : unseen) {
        const bool fits = copy.age <= bound.maxAgeSeconds && total + copy.bytes <= bound.maxBytes;
        if (fits)
            total += copy.bytes;
        else if (removeCopy(copy.dir, copy.name))
            removed.append(QDir(copy.dir).filePath(copy.name));
        ::close(copy.note);
    }
    return removed;
}

void CopiedFile::clearOldCopiesLater()
{
    struct Cleared {
        bool known = false;
        QStringList removed;
    };
    runThen(
        qApp,
        [] {
            Cleared cleared;
            const std::optional<QStringList> named = clipboardFiles();
            const QString folder = copiesFolder();
            cleared.known = named.has_value();
            if (!folder.isEmpty())
                cleared.removed = clearCopies(folder, named);
            return cleared;
        },
        [](const Cleared &cleared) {
            if (!cleared.known)
                PerfMonitor::log(QStringLiteral(
                    "不知道剪贴板上有哪些文件，复制过的录屏只按时间和总大小的上限删除"));
            for (const QString &file : cleared.removed)
                PerfMonitor::log(QStringLiteral("删除剪贴板不再提供的录屏副本：") + file);
            PerfMonitor::log(
                QStringLiteral("复制过的录屏副本：删除 %1 个").arg(cleared.removed.size()));
        });
}

} // namespace vistrel::record

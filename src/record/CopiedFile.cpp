#include "record/CopiedFile.h"

#include "core/Background.h"
#include "core/PerfMonitor.h"
#include "platform/ClipboardFiles.h"
#include "record/RecordFiles.h"
#include "record/VideoFile.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vistrel::record {

namespace {

// The note in each folder of a copy: this first line, then the name of the one file we put
// there.
constexpr char noteName[] = ".vistrel-copy";
constexpr char noteMark[] = "Vistrel clipboard copy";
constexpr char folderPrefix[] = "copy-";

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The folders this process made: never cleared while it runs. The lock also keeps a
// clearing and the making of a folder apart.
QMutex &madeLock()
{
    static QMutex lock;
    return lock;
}
QSet<QString> &madeHere()
{
    static QSet<QString> made;
    return made;
}

// A real folder (not a link) of this user; made private to the user when it is missing.
bool privateFolder(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error =
                QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), systemError(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error)
            *error =
                QStringLiteral("%1: not a folder of this user").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if ((st.st_mode & 0777) != 0700)
        ::chmod(name.constData(), 0700);
    return true;
}

// The status of `path` itself (a link is not followed); false when it does not exist.
bool statOf(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

// The name of the file that the note in `folder` says we put there; empty unless the note
// is a regular file of ours with our mark and a plain file name.
QString notedFile(const QString &folder)
{
    const QString note = QDir(folder).filePath(QString::fromLatin1(noteName));
    const int fd =
        ::open(QFile::encodeName(note).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        st.st_size < 4096) {
        data.resize(qsizetype(st.st_size));
        if (::read(fd, data.data(), std::size_t(data.size())) != ssize_t(data.size()))
            data.clear();
    }
    ::close(fd);
    const QList<QByteArray> lines = data.split('\n');
    if (lines.size() < 2 || lines[0] != noteMark)
        return {};
    const QString name = QFile::decodeName(lines[1]);
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") ||
        name == QLatin1String("..") || name == QLatin1String(noteName))
        return {};
    return name;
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
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache)) {
        if (error)
            *error = QStringLiteral("no cache folder");
        return {};
    }
    const QString ours = QDir(cache).filePath(QStringLiteral("Vistrel"));
    return privateFolder(ours, error) ? ours : QString();
}

QString CopiedFile::copiesFolder(QString *error)
{
    const QString ours = cacheFolder(error);
    if (ours.isEmpty())
        return {};
    const QString copies = QDir(ours).filePath(QStringLiteral("copied"));
    return privateFolder(copies, error) ? copies : QString();
}

CopiedFile::Copy CopiedFile::makeCopy(const QString &path, bool mixAudio)
{
    Copy copy;
    const QString folder = copiesFolder(&copy.error);
    if (folder.isEmpty())
        return copy;
    QString dir;
    {
        QByteArray pattern =
            QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(folderPrefix))) + "XXXXXX";
        const QMutexLocker lock(&madeLock());
        if (!::mkdtemp(pattern.data())) {
            copy.error =
                QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder), systemError(errno));
            return copy;
        }
        dir = QFile::decodeName(pattern);
        madeHere().insert(dir);
    }
    const QString name = QFileInfo(path).fileName();
    const QString target = QDir(dir).filePath(name);
    // The note first: a folder with a file is always one that a later start may clear.
    {
        QFile note(QDir(dir).filePath(QString::fromLatin1(noteName)));
        const QByteArray text = QByteArray(noteMark) + '\n' + QFile::encodeName(name) + '\n';
        if (!note.open(QIODevice::WriteOnly) || note.write(text) != text.size() || !note.flush()) {
            copy.error =
                QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(dir), note.errorString());
            note.remove();
            ::rmdir(QFile::encodeName(dir).constData());
            return copy;
        }
    }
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
            mixError = systemError(errno);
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
    QFile::remove(QDir(dir).filePath(QString::fromLatin1(noteName)));
    ::rmdir(QFile::encodeName(dir).constData());
    return copy;
}

void CopiedFile::dropCopy(const QString &copy)
{
    const QString dir = QFileInfo(copy).absolutePath();
    {
        const QMutexLocker lock(&madeLock());
        if (!madeHere().contains(dir) || notedFile(dir) != QFileInfo(copy).fileName())
            return;
        madeHere().remove(dir);
    }
    QFile::remove(copy);
    QFile::remove(QDir(dir).filePath(QString::fromLatin1(noteName)));
    ::rmdir(QFile::encodeName(dir).constData());
}

QStringList CopiedFile::clearCopies(const QString &folder, const QStringList &named,
                                    const QSet<QString> &keep)
{
    QStringList removed;
    QSet<QString> offered;
    for (const QString &file : named)
        offered.insert(QDir::cleanPath(file));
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
        const QString name = notedFile(dir);
        if (name.isEmpty())
            continue; // not marked as ours: it stays
        const QString file = QDir(dir).filePath(name);
        if (offered.contains(QDir::cleanPath(file)))
            continue; // a clipboard still offers it
        struct stat fileStat {};
        if (statOf(file, &fileStat)) {
            if (!S_ISREG(fileStat.st_mode) || fileStat.st_uid != ::getuid())
                continue; // not the file we put there
            if (::unlink(QFile::encodeName(file).constData()) != 0)
                continue;
            removed.append(file);
        }
        // The folder goes only when the note was all that was left.
        const QStringList rest = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
        if (rest == QStringList{QString::fromLatin1(noteName)} &&
            QFile::remove(QDir(dir).filePath(QString::fromLatin1(noteName))))
            ::rmdir(QFile::encodeName(dir).constData());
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
            if (!named || folder.isEmpty())
                return cleared;
            cleared.known = true;
            cleared.removed = clearCopies(folder, *named);
            return cleared;
        },
        [](const Cleared &cleared) {
            if (!cleared.known)
                PerfMonitor::log(QStringLiteral("不知道剪贴板上有哪些文件，复制过的录屏都留着"));
            for (const QString &file : cleared.removed)
                PerfMonitor::log(QStringLiteral("删除剪贴板不再提供的录屏副本：") + file);
            if (cleared.known)
                PerfMonitor::log(
                    QStringLiteral("复制过的录屏副本：删除 %1 个").arg(cleared.removed.size()));
        });
}

} // namespace vistrel::record

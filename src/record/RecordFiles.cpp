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
#include <memory>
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

struct TempFolder {
    std::unique_ptr<QTemporaryDir> dir;
    bool made = false;
};

TempFolder &tempFolder()
{
    static TempFolder folder;
    return folder;
}

} // namespace

bool copyComplete(const QString &source, const QString &destination, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    const QString part = hiddenPartName(destination);
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    QString why;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            why = in.errorString();
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            ok = false;
            why = out.errorString();
            break;
        }
    }
    if (ok && (!out.flush() || ::fsync(out.handle()) != 0)) {
        ok = false;
        why = out.errorString().isEmpty() ? systemError(errno) : out.errorString();
    }
    out.close();
    if (ok && out.error() != QFileDevice::NoError) {
        ok = false;
        why = out.errorString();
    }
    if (ok && QFileInfo(part).size() != in.size()) {
        ok = false;
        why = QStringLiteral("short copy");
    }
    if (ok)
        ok = renameOver(part, destination, &why);
    if (!ok) {
        QFile::remove(part);
        if (error)
            *error = why;
    }
    return ok;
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

QString recordingFolder()
{
    TempFolder &folder = tempFolder();
    if (!folder.made) {
        folder.made = true;
        auto dir = std::make_unique<QTemporaryDir>(
            QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/") +
            folderPrefix + QStringLiteral("XXXXXX"));
        if (dir->isValid()) {
            QFile note(dir->filePath(ownerNote));
            if (note.open(QIODevice::WriteOnly))
                note.write(ownerText(::getpid()));
            folder.dir = std::move(dir);
        }
    }
    return folder.dir ? folder.dir->path() : QString();
}

void keepRecordingFolder()
{
    if (TempFolder &folder = tempFolder(); folder.dir)
        folder.dir->setAutoRemove(false);
}

Recovery recoverRecordings(const QString &tempRoot, const QString &saveDir)
{
    Recovery result;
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
        QStringList recovered;
        for (const QString &name : names) {
            QString base = name;
            if (name.endsWith(QStringLiteral(".mp4.part")))
                base.chop(5);
            else if (!name.endsWith(QStringLiteral(".mp4")) || isWorkFile(name))
                continue;
            if (recovered.contains(base))
                continue;
            const QString path = dir.filePath(name);
            if (QFileInfo(path).size() == 0 || !holdsAPicture(path))
                continue; // nothing to see in it
            QDir().mkpath(saveDir);
            const QString target = uniquePath(saveDir, base);
            // As a plain file with its index in front when the fragments allow, else as it is.
            QString error;
            const QString part = hiddenPartName(target);
            bool moved = remuxVideo(path, part, &error) && renameOver(part, target, &error);
            if (moved)
                QFile::remove(path);
            else
                moved = moveComplete(path, target, &error);
            QFile::remove(part);
            if (moved) {
                recovered.append(base);
                result.moved.append(target);
            } else {
                keep = true;
                result.failures.append(path + QStringLiteral(": ") + error);
            }
        }
        if (!keep && QDir(dir).removeRecursively())
            ++result.foldersRemoved;
    }
    return result;
}

} // namespace vistrel::record

#include "record/RecordFiles.h"
#include "record/RecordFilesParts.h"

#include "core/Localization.h"
#include "record/VideoFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// What a later start does with the recording folders of runs that ended in the middle.

namespace vistrel::record {

using namespace files;

namespace {

// Whether a video file (perhaps cut off in the middle of a fragment) has a first picture.
bool holdsAPicture(const QString &path)
{
    FrameReader reader;
    return reader.open(path) && !reader.frameAt(0).isNull();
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
        // Kept on purpose when its run ended (it could not be put in place then), not cut
        // off.
        const bool kept = ownRegularFile(dirfd, QFileInfo(keptNote(file)).fileName()).has_value();
        QString target;
        QString error;
        bool placed = false;
        const QStringList places = placesFor(saveDir);
        // Where the screenshots folder cannot take it, where an image save would go: a
        // temporary folder may be cleared at the next boot.
        for (qsizetype i = 0; i < places.size() && !placed; ++i)
            placed =
                placeRecording(file, base, places[i], true, &target, i == 0 ? &error : nullptr);
        if (placed) {
            done.append(base);
            result->moved.append(target);
            if (QDir::cleanPath(QFileInfo(target).absolutePath()) != places.first())
                result->elsewhere.insert(target, error);
            if (kept) {
                result->kept.append(target);
                QFile::remove(keptNote(file));
            }
        } else {
            keep = true;
            result->failures.append({file, error, kept});
        }
    }
    if (!keep && clearFolder(dirfd, path))
        ++result->foldersRemoved;
}

} // namespace

Recovery recoverRecordings(const QString &tempRoot, const QString &saveDir)
{
    Recovery result;
    result.workFilesRemoved = removeDeadWorkFiles();
    result.refusedFolder = refusedNotesFolder();
    const QString own = ownRecordingFolder();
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
                         const QStringList &names, bool kept, const QString &refused)
{
    const QString list = names.join(L(QStringLiteral("、")));
    if (chosen.isEmpty() || QDir::cleanPath(chosen) == QDir::cleanPath(used))
        return kept ? LF(QStringLiteral("上次退出时留下的录屏已放进截图文件夹：%@"), {list})
                    : LF(QStringLiteral("找回了上次中断的录屏，已放进截图文件夹：%@"), {list});
    const QString from = shownFolder(chosen);
    const QString to = shownFolder(used);
    if (!refused.isEmpty())
        return kept ? LF(QStringLiteral(
                             "截图文件夹放不进去（%@），上次退出时留下的录屏已放进 %@：%@"),
                         {refused, to, list})
                    : LF(QStringLiteral(
                             "截图文件夹放不进去（%@），找回的上次中断的录屏已放进 %@：%@"),
                         {refused, to, list});
    if (kept)
        return chosenExists
                   ? LF(QStringLiteral("截图文件夹 %@ 写不进去，上次退出时留下的录屏已放进 %@：%@"),
                        {from, to, list})
                   : LF(QStringLiteral("截图文件夹 %@ 不在了，上次退出时留下的录屏已放进 %@：%@"),
                        {from, to, list});
    return chosenExists
               ? LF(QStringLiteral("截图文件夹 %@ 写不进去，找回的上次中断的录屏已放进 %@：%@"),
                    {from, to, list})
               : LF(QStringLiteral("截图文件夹 %@ 不在了，找回的上次中断的录屏已放进 %@：%@"),
                    {from, to, list});
}

QStringList recoveryMessages(const Recovery &recovery, const QString &chosen, bool chosenExists,
                             const QString &used)
{
    // Said of each folder that took recordings: the screenshots folder, or the one that took
    // them in its place (without a folder chosen, the screenshots folder is `used` itself).
    const QString intended = chosen.isEmpty() ? used : chosen;
    const bool intendedExists = chosen.isEmpty() || chosenExists;
    QStringList folders;
    for (const QString &file : recovery.moved) {
        const QString folder = QDir::cleanPath(QFileInfo(file).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    QStringList lines;
    for (const bool kept : {false, true}) {
        for (const QString &folder : std::as_const(folders)) {
            QStringList names;
            QString refused;
            for (const QString &file : recovery.moved) {
                if (recovery.kept.contains(file) != kept ||
                    QDir::cleanPath(QFileInfo(file).absolutePath()) != folder)
                    continue;
                names.append(QFileInfo(file).fileName());
                refused = recovery.elsewhere.value(file, refused);
            }
            if (!names.isEmpty())
                lines << recoveredMessage(refused.isEmpty() ? intended : used,
                                          refused.isEmpty() ? intendedExists : true, folder, names,
                                          kept, refused);
        }
    }
    // What is still waiting is tried again at the next start.
    const auto waiting = [&](bool kept) {
        for (const Recovery::Failure &failure : recovery.failures) {
            if (failure.kept != kept)
                continue;
            lines << LF(
                kept
                    ? QStringLiteral("上次退出时留下的录屏没能放进截图文件夹（%@），下次启动时再试")
                    : QStringLiteral("上次中断的录屏没能放进截图文件夹（%@），下次启动时再试"),
                {failure.reason});
            return;
        }
    };
    waiting(false);
    waiting(true);
    // Said once a run: the log and the notes of unfinished files are not written there.
    if (!recovery.refusedFolder.isEmpty())
        lines << LF(QStringLiteral("%@ 是链接或不是本用户的文件夹，不会往里写；截图和录屏照常保存"),
                    {shownFolder(recovery.refusedFolder)});
    return lines;
}

} // namespace vistrel::record

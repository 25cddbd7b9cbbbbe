/*
 * Carries the place of a recording from one run of the program to the next through a small text
 * file in the cache folder. The ending run appends a line when the recording landed outside the
 * chosen folder; the next start reads the lines, deletes the file and turns them into one toast.
 * Writer and reader share the path helper and must agree on the line format: two encoded URLs
 * parted by a single space.
 */
#include "record/QuitNotes.h"

#include "core/Background.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "output/Toast.h"
#include "platform/SafeFile.h"
#include "record/CopiedFile.h"
#include "record/RecordFilesParts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace vistrel::record {

namespace {

QString notesPath()
{
    const QString folder = CopiedFile::cacheFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("quit-notes"));
}

struct Note {
    QString chosen;
    QString saved;
};

} // namespace

bool noteIfElsewhere(const QString &chosen, const QString &saved)
{
    // Compares the parent folder of the file with the chosen folder as cleaned text, so "/a/Pics/"
    // and "/a/Pics/x.mp4" match and nothing is noted. Links are not resolved: another spelling of
    // the same folder counts as elsewhere.
    if (chosen.isEmpty() || saved.isEmpty() ||
        QFileInfo(saved).absolutePath() == QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()))
        return false;
    const QString path = notesPath();
    if (path.isEmpty())
        return false;
    // Never through a link put in its place.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // One line a recording: the chosen folder and the file, each as an encoded URL.
    const QByteArray line = QUrl::fromLocalFile(chosen).toEncoded() + ' ' +
                            QUrl::fromLocalFile(saved).toEncoded() + '\n';
    const bool written = files::writeAll(fd, line);
    ::close(fd);
    return written;
}

void showQuitNotesLater()
{
    runThen(
        qApp,
        [] {
            QList<Note> notes;
            const QString path = notesPath();
            if (path.isEmpty() || !QFileInfo::exists(path))
                return notes;
            const SafeFile::ReadResult read = SafeFile::readRegular(path, 1 << 16);
            // Removed before the result is looked at, so notes that cannot be read are dropped too
            // and do not come back at each start.
            QFile::remove(path);
            if (!read.data)
                return notes;
            for (const QByteArray &line : read.data->split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                // Encoding turns a space in a path into %20, so a whole line splits into exactly
                // two parts. The empty piece after the last newline gives one part and is skipped.
                if (parts.size() == 2)
                    notes.append({QUrl::fromEncoded(parts[0]).toLocalFile(),
                                  QUrl::fromEncoded(parts[1]).toLocalFile()});
            }
            return notes;
        },
        [](const QList<Note> &notes) {
            if (notes.isEmpty())
                return;
            // Below the home folder as "~/…": the message stays one line on a small screen.
            QStringList saved;
            for (const Note &note : notes)
                saved.append(shownFolder(note.saved));
            Toast::show(
                LF(QStringLiteral("上次退出时截图文件夹 %@ 不能写入，录屏存到了 %@"),
                   {shownFolder(notes.first().chosen), saved.join(L(QStringLiteral("、")))}),
                6);
        });
}

} // namespace vistrel::record

#pragma once

// What the file steps of recordings (record/RecordFiles*.cpp, CopiedFile.cpp) share among
// themselves; not for other callers.

#include "core/WriteFailure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/stat.h>

namespace vistrel::record {

struct Recovery;

namespace files {

QString systemError(int code);
QByteArray encoded(const QString &path);

// Writes all of `data` to the descriptor; false with errno set when the disk takes less.
bool writeAll(int fd, const QByteArray &data);

// The file at `name` in the open folder `dirfd`, as it is (a link is not followed), when it
// is a regular file of this user; otherwise nothing.
std::optional<struct stat> ownRegularFile(int dirfd, const QString &name);

// The names in the open folder `dirfd` (links, folders and all; nothing is followed), sorted.
QStringList namesIn(int dirfd);

// The content of a small regular file of this user at `name` in `dirfd` (no link followed,
// no FIFO waited on); nothing when it is not one. With `keepOpen`, the file stays open there.
std::optional<QByteArray> readOwnSmallFile(int dirfd, const QString &name, int *keepOpen = nullptr);

using vistrel::shownFolder;

bool renameOver(const QString &from, const QString &to, QString *error);

// A hidden file beside a destination that a copy, a mix-down or a remux writes before it
// takes the destination's name. It is created empty (0666 less the umask, like every saved
// file) and locked for as long as this object lives, so that the next start can tell the
// work file of a run that ended in the middle (no one holds it) from one being written.
// Removed when the object goes unless commit() gave it its name.
class WorkFile {
public:
    explicit WorkFile(const QString &destination);
    ~WorkFile();
    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    QString path() const { return path_; }
    int handle() const { return fd_; }
    QString error() const { return error_; }

    // Once everything is written (by this handle or another): onto the disk, then under
    // the destination's name.
    bool commit(const QString &destination, QString *error);

private:
    QString path_;
    QString error_;
    int fd_ = -1;
    bool committed_ = false;
};

// Copies `source` into the open work file, all of it or nothing that counts.
bool copyInto(const QString &source, WorkFile &part, QString *error);

// Removes the work files that notes name and no running program holds (their run ended).
QStringList removeDeadWorkFiles();
// The folder on the way to the work notes that is a link or not the user's, which the
// program refuses to write into; empty when there is none.
QString refusedNotesFolder();

// Names this program gives files in its recording folders.
bool isRecordingName(const QString &name);

// The owner note of a recording folder, its draft and what it says.
extern const QString ownerNote;
struct Owner {
    qint64 pid = 0;
    QByteArray start;
};
std::optional<Owner> parseOwner(const QByteArray &note, const QString &folderName);
bool ownerRuns(const Owner &owner);

// A recording worth keeping lies in the open folder.
bool holdsRecording(int dirfd);
// Removes the files of the program's own naming from the open folder at `path`, then the
// owner note and the folder, when nothing else is left in it. False when the folder stays.
bool clearFolder(int dirfd, const QString &path);
// A note of ours beside the recording at `path` (its fragments, "X.mp4.part", count as X.mp4):
// the recording's name and `suffix`.
QString besideRecording(const QString &path, const QString &suffix);
// The mark beside a recording that keepRecordingFolder() kept on purpose.
QString keptNote(const QString &recording);
// The recording folder of this process; empty while it has none.
QString ownRecordingFolder();

// The copy of the recording at `path` that noteSaved() named, when it is still there as it
// was written.
QString savedWhole(const QString &path);

// Puts the recording at `path` into `saveDir` under a free name made of `name` (see
// keepInFolder()); with `rewrite` it is always written anew as a plain MP4.
bool placeRecording(const QString &path, const QString &name, const QString &saveDir, bool rewrite,
                    QString *saved, QString *error);

// The folders a recording that must be put somewhere without asking (at a quit, at the next
// start) is tried in, in turn: `saveDir`, then where an image save goes when it cannot, the
// Desktop, else the home folder.
QStringList placesFor(const QString &saveDir);

} // namespace files

} // namespace vistrel::record

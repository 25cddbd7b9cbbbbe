#pragma once

#include "core/WriteFailure.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vistrel::record {

// File steps of recordings that must never leave a short file where a complete one is
// expected: a copy or a move counts only once all of it is on the disk.

// Copies `source` to `destination` through a hidden file beside the destination that takes
// the destination's name only when it is complete (an older file there stays until then).
// The copy is readable by others like every saved file (0644 under the usual umask).
bool copyComplete(const QString &source, const QString &destination, QString *error);

// Moves `source` to `destination`: a rename on the same file system, else a complete copy
// (see copyComplete()) and then the source is removed.
bool moveComplete(const QString &source, const QString &destination, QString *error);

// Puts `work` in the place of `path` in one step (the old file stays until then).
bool replaceFile(const QString &work, const QString &path, QString *error);

// The private folder (0700) in the temporary folder where this process keeps its
// recordings. Its name carries a random part, and it holds an owner note written whole
// before it counts (to a hidden name, onto the disk, then renamed) that names the folder and
// this process; the note stays locked (flock) while the process runs, so that no other start
// takes a recording that is being made. Empty when the folder or its note cannot be written,
// and `error` then names the folder and the reason in the interface language (a later call
// tries again). When the program ends, the files it made there go and then the folder, unless
// a recording is still in it (or keepRecordingFolder() was called): the next start puts that
// one in place.
QString recordingFolder(QString *error = nullptr);
void keepRecordingFolder();
// The same, for the recording at `recording` in that folder that is kept on purpose (it could
// not be put into the screenshots folder when the program ended): the next start says so of
// it instead of calling it interrupted.
void keepRecordingFolder(const QString &recording);

// Makes such a folder in `tempRoot` (see recordingFolder()) and returns its owner note, open
// and locked: closing it lets go of the folder. -1 with `error` when it cannot be made whole.
int makeRecordingFolder(const QString &tempRoot, QString *path, QString *error);

// What the user reads when nothing can be written in the temporary folder `folder`: the
// folder (below the home folder as "~/…") and the reason for the system's error number `code` in
// the interface language (a full disk, a quota, a read-only file system, a permission, a file-size
// limit; other reasons in the system's own words).
QString tempFolderFailure(const QString &folder, int code);

// Why something could not be written and "<folder>: <reason>" (core/WriteFailure.h).
using vistrel::folderFailure;
using vistrel::writeReason;

// A hidden name beside `destination` for a file that takes the destination's name once it is
// complete: "." + the name + "." + a random part + ".part". It is noted in a folder of the
// program's own, so that a later start can remove it when the run that wrote it ended in the
// middle; the writer holds it with flock while it writes, and a held file stays.
// forgetWorkPath() drops the note once the file has its name or is gone. When the folder of
// the notes is not the program's own (a link there), no note is written and `refused` says
// so, naming that folder; a writer that can do without the note may go on.
QString hiddenWorkPath(const QString &destination, QString *refused = nullptr);
void forgetWorkPath(const QString &workPath);

// Notes beside the recording at `path` that it is saved whole, as it is now, at `saved`: a
// later start does not bring it back a second time. A step that changes the recording calls
// forgetSaved() first.
void noteSaved(const QString &path, const QString &saved);
void forgetSaved(const QString &path);

// For quitting with a finished recording that is not saved: puts it into `saveDir` under a
// free name of its own, with one audio track (two are mixed down, as the result window
// does). Only a complete file counts; otherwise the recording stays where it is and
// `error` says why. `saved` gets the new file. Blocking: off the main thread.
bool keepInFolder(const QString &path, const QString &saveDir, QString *saved, QString *error);

// The same at a quit, where nothing can be asked any more: when `saveDir` cannot take the
// recording (full, read-only, gone), it goes where an image save goes instead, the Desktop,
// else the home folder, and the next start names the place (noteIfElsewhere(), with `chosen`,
// the folder set in the settings, or `saveDir` when none is). `error` says why `saveDir` could
// not take it. Blocking: off the main thread.
bool keepAtQuit(const QString &path, const QString &saveDir, const QString &chosen, QString *saved,
                QString *error);

// What recoverRecordings() did.
struct Recovery {
    struct Failure {
        QString path;      // the recording, still in its private folder
        QString reason;    // why it could not be put in place
        bool kept = false; // kept on purpose at the end of its run, not interrupted
    };
    QStringList moved;                // the recordings now in the screenshots folder, or elsewhere:
    QMap<QString, QString> elsewhere; // those of them that the screenshots folder could not
                                      // take (the Desktop or the home folder took them), and why
    QStringList kept;                 // those of them kept on purpose (keepRecordingFolder())
    QList<Failure> failures;          // these stay for the next start
    QStringList savedBefore;          // copies of recordings that were saved whole before
    QStringList workFilesRemoved;     // unfinished work files of dead runs
    QStringList inUse;                // folders of running programs (held or still growing)
    int foldersRemoved = 0;           // private folders of dead runs that are gone now
    QString refusedFolder;            // a folder of the program's own that is a link (or not the
                                      // user's): nothing is noted there, saves go on without
};

// Removes the hidden work files (hiddenWorkPath()) that runs noted and ended in the middle
// of (no running program holds them), then looks through the private recording folders in
// `tempRoot` that are this user's by their mark (a real folder, not a link, of the user, with
// the random part in its name and an owner note written by this program) and whose process
// is gone (the note is not locked, the process does not run, nothing in it grows): each
// recording in them that holds at least one picture and was not saved whole before is put
// into `saveDir` as a plain MP4 under a free name, its two audio tracks mixed into one (when
// that fails, the picture with the first, the system audio); when `saveDir` cannot take it
// (full, read-only), where an image save goes instead, the Desktop, else the home folder.
// Then the files of the program's own naming go, and the folder when it is empty. Anything
// else, whatever its name, stays.
// Blocking: off the main thread.
Recovery recoverRecordings(const QString &tempRoot, const QString &saveDir);

// The one toast line for recordings recovered into `used` (names of the files; folders below
// the home folder written as "~/…"), saying where:
// the screenshots folder, or, when the one set (`chosen`) could not be used, that folder's
// fate (gone, not writable when it exists, or `refused`: why it could not take them) and the
// folder that took the recordings instead.
// With `kept`, the recordings were kept on purpose at the last quit, not interrupted.
QString recoveredMessage(const QString &chosen, bool chosenExists, const QString &used,
                         const QStringList &names, bool kept = false, const QString &refused = {});

// The toast lines for what a start's recovery did (see recoveredMessage()): the recordings put
// in place, interrupted and kept apart, each folder that took them named (`used`: where the
// screenshots went; `chosen`: the folder set in the settings, empty for the default), those
// still waiting, with the reason, and the folder of the program's own that it refused.
QStringList recoveryMessages(const Recovery &recovery, const QString &chosen, bool chosenExists,
                             const QString &used);

} // namespace vistrel::record

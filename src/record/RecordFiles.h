#pragma once

#include <QList>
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
// recordings; it holds a note of the process that owns it, so that a later start can tell
// a recording left behind by a run that ended without finishing it. Empty when it cannot be
// made, and `error` then names the temporary folder and the reason (a later call tries
// again). Removed when the program ends unless a recording is still in it (or
// keepRecordingFolder() was called): the next start puts that one in place.
QString recordingFolder(QString *error = nullptr);
void keepRecordingFolder();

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

// What recoverRecordings() did.
struct Recovery {
    struct Failure {
        QString path;   // the recording, still in its private folder
        QString reason; // why it could not be put in place
    };
    QStringList moved;            // the recordings now in the screenshots folder
    QList<Failure> failures;      // these stay for the next start
    QStringList savedBefore;      // copies of recordings that were saved whole before
    QStringList workFilesRemoved; // unfinished copies of dead runs in the screenshots folder
    int foldersRemoved = 0;       // private folders of dead runs that are gone now
};

// Removes from `saveDir` the hidden work files of copies, recoveries and GIF exports that
// a run ended in the middle of (no running program holds them), then looks through the
// private recording folders in `tempRoot` (the user's own) whose process is no longer
// running: each recording in them that holds at least one picture and was not saved whole
// before is put into `saveDir` as a plain MP4 under a free name, its two audio tracks mixed
// into one (when that fails, the picture with the first, the system audio); a folder left
// with nothing worth keeping is removed. Blocking: off the main thread.
Recovery recoverRecordings(const QString &tempRoot, const QString &saveDir);

} // namespace vistrel::record

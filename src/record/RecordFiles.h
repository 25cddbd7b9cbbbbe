#pragma once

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
// made. Removed when the program ends, unless keepRecordingFolder() was called.
QString recordingFolder();
void keepRecordingFolder();

// What recoverRecordings() did.
struct Recovery {
    QStringList moved;      // the recordings now in the screenshots folder
    QStringList failures;   // why a recording could not be moved (it stays for the next start)
    int foldersRemoved = 0; // private folders of dead runs that are gone now
};

// Looks through the private recording folders in `tempRoot` (the user's own) whose process
// is no longer running: each recording in them that holds at least one picture is moved into
// `saveDir` as a plain MP4 under a free name; a folder left with nothing worth keeping is
// removed. Blocking: off the main thread.
Recovery recoverRecordings(const QString &tempRoot, const QString &saveDir);

} // namespace vistrel::record

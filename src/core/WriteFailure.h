#pragma once

#include <QString>

namespace vistrel {

// How every failed write of a file the user keeps is told: the folder and the reason, in the
// interface language.

// Why something could not be written, for the system's error number `code`: a full disk, a
// quota, a read-only file system, a permission, a file-size limit, a folder of the program's
// own that is a link or not the user's (SafeFile::notOwnFolder); other reasons in the system's
// own words.
QString writeReason(int code);

// A folder as the user reads it in a message: below the home folder as "~/…" (short enough
// for a one-line toast), elsewhere as it is.
QString shownFolder(const QString &folder);

// "<folder>: <reason>" (see writeReason() and shownFolder()).
QString folderFailure(const QString &folder, int code);

// The toast of a save that failed for `failure` (a folderFailure(), or the reason when no
// folder is to blame); `copied` when the image went to the clipboard all the same.
QString saveFailedMessage(const QString &failure, bool copied = false);

} // namespace vistrel

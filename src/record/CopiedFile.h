#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vistrel::record {

// How long, and how much room, the copies may keep whose clipboard a start cannot see: made
// on another display (sharing this home), or on this one when its clipboard did not answer.
// The newest are kept up to `maxBytes` together; older than `maxAgeSeconds` they go.
struct CopyBound {
    qint64 maxAgeSeconds = 14 * 24 * 3600;
    qint64 maxBytes = qint64(2) << 30;
};

// The file that the clipboard offers for pasting (a recording, a GIF). Main thread.
//
// A clipboard that offers files offers only their paths, and a paste may come long after the
// copy: after the window closed, or after this program ended and a clipboard manager took the
// clipboard over with the same list. So a recording that is not a file of the user's (the
// temporary one of a result window) is offered as a copy of its own in the program's cache
// folder, which nothing removes while the program runs; a later start clears the copies that
// no clipboard names any more.
class CopiedFile {
public:
    // Puts `path` on the clipboard as a file to paste: the standard URL list and the form
    // GNOME's file manager reads. The file stays as it is.
    static void offer(const QString &path);

    // The program's own cache folder, $XDG_CACHE_HOME/Vistrel: private to the user (0700)
    // and never a link (made and checked without following one). Empty with `error` when it
    // cannot be made or is not the user's own, naming the folder and the reason.
    static QString cacheFolder(QString *error = nullptr);

    // The folder of the copies: $XDG_CACHE_HOME/Vistrel/copied, the same way.
    static QString copiesFolder(QString *error = nullptr);

    // What makeCopy() did.
    struct Copy {
        QString path;  // the copy; empty when none could be made
        QString error; // why not, or why the audio was not mixed
        bool mixed = false;
    };
    // Puts a copy of the recording at `path` under its own name into a fresh folder of its own
    // in copiesFolder() (a random name and a note that marks it as ours): a hard link where
    // both are on one file system, else a complete copy; with `mixAudio` its audio tracks are
    // mixed into one on the way (when that fails, the copy keeps them as they are and
    // `mixed` is false). Blocking: off the main thread.
    static Copy makeCopy(const QString &path, bool mixAudio);

    // Removes a copy that makeCopy() made in this run, with its folder (the file may have
    // been moved away already). Blocking: off the main thread.
    static void dropCopy(const QString &copy);

    // Removes from `folder` copies that makeCopy() made and no clipboard can offer any more.
    // A copy whose maker still runs is never removed (its note is locked for the maker's
    // life), nor one in `keep`. A copy offered on this display goes when `named` (the files
    // this display's clipboard offers) does not name it; one offered on another display, or
    // any when `named` is not known, is not judged from here and stays within `bound`. Only a
    // folder of ours (a real folder of this user with our note) goes, with the one file its
    // note names, and only when it is empty then; anything else stays, whatever its name.
    // Returns the files removed. Blocking: off the main thread.
    static QStringList clearCopies(const QString &folder, const std::optional<QStringList> &named,
                                   const QSet<QString> &keep = {}, const CopyBound &bound = {});

    // At start: reads which files the clipboard offers (off the main thread) and clears the
    // copies as clearCopies() does.
    static void clearOldCopiesLater();

private:
    static QString ownCacheFolder(const QStringList &below, QString *error);
};

} // namespace vistrel::record

#pragma once

#include <QString>

namespace vistrel::record {

// The file that the clipboard offers for pasting (a recording, a GIF). A paste may come long
// after the copy, so a temporary recording on offer outlives its window: it is removed once
// the clipboard offers something else (a copy in this program or in another) or when the
// program ends. Main thread.
class CopiedFile {
public:
    // Puts `path` on the clipboard as a file to paste: the standard URL list and the form
    // GNOME's file manager reads.
    static void offer(const QString &path);

    // Whether the clipboard still offers `path` as this program put it there.
    static bool offered(const QString &path);

    // Removes the file at `path` now or, while the clipboard offers it, once it no longer
    // does.
    static void removeWhenReleased(const QString &path);
};

} // namespace vistrel::record

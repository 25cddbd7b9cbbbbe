#pragma once

#include <QStringList>

#include <optional>

namespace vistrel {

// The local files that the clipboard (the CLIPBOARD selection) offers for pasting right now,
// whoever owns it: this program, another one or a clipboard manager that took it over. Read
// through a connection of its own, so it may run on any thread but the one that answers this
// program's own clipboard (Qt's main thread): blocking, at most `timeoutMs`. Empty when the
// clipboard offers no files; absent when the answer is not known (no X server, no answer in
// time, an answer too large to read in one go): a caller that removes files then keeps them.
std::optional<QStringList> clipboardFiles(int timeoutMs = 3000);

// The local paths named by a text/uri-list or x-special/gnome-copied-files offer.
QStringList filesOfUriList(const QByteArray &data);

} // namespace vistrel

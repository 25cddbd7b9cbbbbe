#pragma once

#include <QString>

namespace vistrel::record {

// A recording that the quit put somewhere else than the screenshots folder the user chose
// (that folder could not take it, and the Desktop or the home folder took its place). A toast shown
// while the program ends is gone with it, so the note waits in the program's cache folder and the
// next start says where the recording went.

// Notes `saved` for the next start when it does not lie in `chosen` (the folder chosen in
// the settings; empty for the default). Returns whether it noted. Blocking: off the main
// thread.
bool noteIfElsewhere(const QString &chosen, const QString &saved);

// At start: shows the notes of the last quit as one toast and forgets them.
void showQuitNotesLater();

} // namespace vistrel::record

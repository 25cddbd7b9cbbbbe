#pragma once

#include <QString>
#include <QStringList>

namespace vistrel {

// Starting the program anew after this process has ended (the interface language applies
// from the next start). A detached shell waits a second, then until the process `waitFor`
// has gone (at most ten seconds more, so the new instance finds the global hotkeys free), and
// starts `program`. The path reaches the shell as "$0", never as part of the command text,
// so no character in it can change what the shell runs.
//
// Returns empty text when the shell was started, else what went wrong; the caller quits
// only on success.
QString startRelaunch(const QString &program, qint64 waitFor);

// The shell's arguments (after "/bin/sh"): "-c", the command, the program, the process id.
QStringList relaunchArguments(const QString &program, qint64 waitFor);

} // namespace vistrel

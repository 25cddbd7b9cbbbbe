#pragma once

#include <QSizeF>
#include <QString>

#include <functional>

namespace vistrel {

// The program's diagnostic log ("perf.log" in $XDG_STATE_HOME/Vistrel/Logs). Every line
// carries a time stamp and the current activity tag. log() is callable from any thread and
// never blocks on the file.
class PerfMonitor {
public:
    static void log(const QString &message);

    // The activity tag printed in every line: "空闲", "截图", "截图-打字".
    static QString context();
    static void setContext(const QString &tag);

    // "PerfVerbose", read once per process.
    static bool verbose();

    // Runs body and logs its duration when slow.
    static void measureDraw(const QString &name, QSizeF size, const std::function<void()> &body);

    // One line describing every display.
    static QString displaysDescription();

    // Start-up: log folder, rotation, the start line (and, later, the probes).
    static void start();

    // The log folder.
    static QString dir();
};

} // namespace vistrel

#pragma once

#include <QList>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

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

    // Whether dir() and the Vistrel folder above it are real folders of this user, never links.
    // start() makes them without following a link; where they are not ours (a link, someone
    // else's folder), no log file, hang sample or scrolling-capture log is written and nothing
    // there is removed.
    static bool dirIsOurs();
    // Makes dir() (and the Vistrel folder above it) where missing, without following a link;
    // whether it is then ours. When not, `refused` gets the folder on the way that is a link
    // or not the user's.
    static bool makeDir(QString *refused = nullptr);

    // dir() + "/perf.log".
    static QString logPath();

    // The local time of now as "MM-dd HH:mm:ss.SSS" (the stamp of every line).
    static QString stamp();

    // Waits (at most timeoutMs) until every line logged so far is in the file. For the end
    // of the program and for tests; returns whether everything was written in time.
    static bool flush(int timeoutMs = 2000);

    // Moves folder/perf.log over folder/perf.old.log when it is larger than 2,000,000 bytes.
    static void rotate(const QString &folder);

    // The measureDraw message for a drawing that took `milliseconds`, or nothing when the
    // drawing was fast enough to stay out of the log.
    static std::optional<QString> slowDrawMessage(const QString &name, QSizeF size,
                                                  double milliseconds, bool verbose);

    // What displaysDescription() needs of one display: geometry in points, pixels per
    // point and refresh rate in Hz.
    struct Display {
        QString name;
        QRect geometry;
        double scale = 1;
        double refreshRate = 0;
    };
    // The entries joined by " | "; displays sharing their geometry with another one are
    // mirrors of each other and say so.
    static QString describeDisplays(const QList<Display> &displays);
    // "@" form of a scale factor: at least one digit after the point (1.0, 1.5, 1.25).
    static QString scaleText(double scale);
};

} // namespace vistrel

#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

namespace vistrel {

// The diagnostic log of the scrolling capture: "longshot.log" of the running (or last)
// capture in the log folder, the three previous ones in "prev-1" … "prev-3", and with the
// preference "debugFrames" every captured frame as "frame-001.png", … beside it. Texts are
// not localized; file errors are ignored, nothing depends on the log. Main thread, except
// the frames, which are written on the thread pool.
class LongShotLog {
public:
    // The log folder (shared with the performance log).
    static QString dir();
    // Whether frames and window snapshots are wanted ("debugFrames").
    static bool saveFrames();

    // Moves the last capture's log and frames into "prev-1" (the older ones one further,
    // the fourth dropped), opens a new "longshot.log" and writes the first line: region and
    // screen frame in points and the screen's scale.
    static void begin(const QRectF &rect, const QRectF &screenFrame, qreal scale,
                      const QString &folder = dir());
    // One line "HH:mm:ss.SSS message"; nothing while no log is open.
    static void write(const QString &message);
    // The frame as "frame-%03d.png" in the log folder of the running capture (whether or
    // not its log file could be opened), written off the main thread.
    static void writeFrame(const QImage &frame, int index);
    // A file of that folder (the window snapshots).
    static void writeImage(const QImage &image, const QString &name);

    // Closes the log (the end of the process; tests).
    static void close();

    // "(x, y, w, h)" with at least one decimal each, and a number the same way.
    static QString rectText(const QRectF &rect);
    static QString numberText(double value);
};

} // namespace vistrel

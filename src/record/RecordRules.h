#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class QDateTime;

namespace vistrel::record {

// The small formulas of the recorder, kept free of windows and threads so they can be
// tested one by one.

// The video size for a region of `pixels` (w × h, already in device pixels): scaled down to
// at most 4096 on a side and 9,437,184 pixels in all, each side even and at least 2.
QSize outputSize(double widthPixels, double heightPixels);

// H.264 bit rate in bits per second: 3 bits per pixel of one frame, at least 2 Mbit/s.
std::int64_t videoBitRate(QSize size);

// Channels of an AAC track for a source of `sourceChannels` (0 counts as 1, more than two
// become two) and the AAC bit rate for that many channels.
int aacChannels(int sourceChannels);
int aacBitRate(int channels);

// "Vistrel 录屏 2026-01-02 03.04.05.mp4", with the word for a screen recording in the
// interface language ("Vistrel Screen Recording 2026-01-02 03.04.05.mp4" in English).
QString recordingFileName(const QDateTime &time);

// A path in `folder` for `name` that no file takes yet: name, then "base (2).ext",
// "base (3).ext" …
QString uniquePath(const QString &folder, const QString &name);

// The stop panel's top-left corner in Qt's global coordinates (y down) for a region and
// the usable area of its screen (both y down): centred below the region, else above it,
// else inside it near its lower edge; kept 6 points off the sides of the screen.
QPoint panelPosition(const QRect &region, const QRect &available, QSize panel = {170, 36});

// Elapsed time of the stop panel: "00:59", "59:59", "1:00:00".
QString elapsedText(std::int64_t seconds);

// The result window's info line numbers: whole seconds (halves away from zero) and
// decimal megabytes, or whole kilobytes below one megabyte.
QString infoText(double seconds, std::int64_t bytes);

// GIF sampling of a video of `seconds`: frames per second (10, or 6 beyond 30 s) and the
// number of frames (at least 1).
int gifFrameRate(double seconds);
int gifFrameCount(double seconds);
// Delay of frame i in hundredths of a second, so that the delays of all frames add up to
// the frames' time at `fps` without drifting (10, 10 … at 10 fps; 17, 17, 16 … at 6).
int gifDelayCentis(int index, int fps);

// The size that fits `size` into box × box without enlarging it, keeping the aspect ratio
// (each side at least 1).
QSize fitWithin(QSize size, int box);

} // namespace vistrel::record

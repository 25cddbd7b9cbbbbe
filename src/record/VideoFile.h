#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace vistrel::record {

// What a video file holds.
struct VideoFacts {
    double seconds = 0;
    QSize size;
    int audioTracks = 0;
};
std::optional<VideoFacts> probeVideo(const QString &path, QString *error = nullptr);

// Reads the pictures of a video in time order: frameAt(t) gives the picture shown at t
// seconds (the last frame that starts at or before t, within 0.05 s), scaled to the size
// chosen. Times must not go backwards. Any one thread.
class FrameReader {
public:
    FrameReader();
    ~FrameReader();
    bool open(const QString &path, QString *error = nullptr);
    QSize size() const;
    double seconds() const;
    void setOutputSize(QSize size);
    // How pictures are scaled to that size: bicubic unless set; Lanczos keeps fine text and
    // edges sharper on a strong reduction, at a little more time.
    enum class Scaling { Bicubic, Lanczos };
    void setScaling(Scaling scaling);
    // How far after t a frame may start and still count as shown at t (0.05 s unless set).
    void setTolerance(double seconds);
    // An RGBA8888 image; null when the video has no picture at or before t.
    QImage frameAt(double seconds);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Copies the range [start, end) seconds of a recording into `output` without encoding the
// picture again.
bool trimVideo(const QString &input, const QString &output, double start, double end,
               QString *error);

// Copies a recording (a fragmented one too) into `output` as one plain MP4 file with its
// index in front, without encoding anything again; with `audioTracks` at 0 or more, only
// that many of its audio tracks (the first ones) go along.
bool remuxVideo(const QString &input, const QString &output, QString *error, int audioTracks = -1);

// Copies a recording into `output` with its audio tracks mixed into one.
bool mixDownAudio(const QString &input, const QString &output, QString *error);

} // namespace vistrel::record

#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace vistrel::record {

// Writes one MP4 file: an H.264 track (High profile, yuv420p, a key frame at least every
// 30 frames, 3 bits per pixel and second) fed with 32-bit screen images at their own time
// stamps, and up to two AAC tracks at 48 kHz fed with interleaved 16-bit samples. Not
// thread-safe: one thread feeds it from open() to finish().
class Mp4Writer {
public:
    struct Options {
        QString path;
        QSize source;     // size of the images that addVideo() gets
        QSize output;     // size of the video (even sides)
        QList<int> audio; // channels of each audio source, in track order
        QString preset = QStringLiteral("ultrafast");
        int threads = 0; // 0: the encoder's own choice
    };

    Mp4Writer();
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer &) = delete;
    Mp4Writer &operator=(const Mp4Writer &) = delete;

    bool open(const Options &options, QString *error);

    // One frame shown from `timeUs` (microseconds after the start of the file) on.
    bool addVideo(const QImage &image, std::int64_t timeUs, QString *error);

    // The last frame again, from `timeUs` on (a picture that did not change).
    bool repeatVideo(std::int64_t timeUs, QString *error);

    // Samples of audio source `track` whose first sample was taken at `timeUs` (after the
    // start of the file; earlier samples are cut off, a late first block is preceded by
    // silence).
    bool addAudio(int track, const std::int16_t *samples, int frames, std::int64_t timeUs,
                  QString *error);

    // Shows the last frame until `endUs`, drains the encoders and completes the file. Until
    // then the file is written as fragments behind an empty index, so that what reached the
    // disk plays also when the process is killed; the complete file is rewritten as a plain
    // MP4 with its index in front.
    bool finish(std::int64_t endUs, QString *error);

    // Closes the file as it stands (after a failure): nothing more is written to it.
    void close();

    int videoFrames() const;

    // The system's error number of the last failure to write the file (a full disk, a
    // quota, a file-size limit), 0 when no write failed or the failure was no system error.
    int writeFailure() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vistrel::record

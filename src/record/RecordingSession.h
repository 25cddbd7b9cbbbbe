#pragma once

#include "platform/AudioCapture.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel {
class ClickWatcher;
class ScreenGrabber;
} // namespace vistrel

namespace vistrel::record {

class ClickRipples;
class Mp4Writer;

// The threads of one recording: a capture thread that grabs the region on the beat of a
// frame clock (30 a second), a thread for each audio source that opens it and then reads it,
// and the writer thread ("Vistrel.record") that starts the file with the first frame and
// encodes everything in order. The picture never waits for the sound server: a source that
// is not open shortly after the first frame is left out of the file. Between capture and
// writer sits a queue of at most six frames; a frame that finds it full is lost. Every frame
// that was due and is not in the file is counted: the slots the grabs skipped, the grabs
// that failed and the frames the queue turned away. Made and ended on the main thread; the
// callbacks run on the writer thread.
class RecordingSession {
public:
    struct Options {
        QRect pixels;     // the region in desktop pixels
        QSize output;     // video size
        double scale = 1; // pixels per point of the region's screen
        bool systemAudio = false;
        bool microphone = false;
        bool clicks = false;
        QString path; // where the finished file goes (written as path + ".part")
        QString preset = QStringLiteral("ultrafast");
        int maxFps = 30;
    };

    struct Started {
        bool systemAudio = false; // the source is open and will be recorded
        bool microphone = false;
        QString systemAudioError;
        QString microphoneError;
        std::int64_t startUs = 0; // when the file's first frame was taken (nowUs())
    };

    struct Outcome {
        // written: the file is at the path. leftBehind: it could not be put there and stays
        // as path + ".part" for the recovery at the next start.
        enum class Kind {
            written,
            nothingRecorded,
            failed,
            leftBehind
        } kind = Kind::nothingRecorded;
        QString error; // for failed and leftBehind
        // Why the file ends before the stop: a write failed, and the file keeps what reached
        // the disk before it. Empty when it lasts until the stop.
        QString stoppedEarly;
        bool mixAudio = false; // the file has a system-audio and a microphone track
        // Frames in the file (a picture that did not change counts each time), and frames
        // due at the frame rate between the first one and the stop that are not in it.
        int frames = 0;
        int lostFrames = 0;
        double seconds = 0;
    };

    RecordingSession(Options options, ScreenGrabber *grabber);
    ~RecordingSession();

    // Starts capturing the picture and opening the audio sources. `started` reports, when
    // the file starts with its first frame, which sources are recorded; `writerFailed`
    // reports a file that could not be started (the recording should then be stopped).
    // Both run on the writer thread.
    void start(std::function<void(const Started &)> started,
               std::function<void(const QString &)> writerFailed);

    // Called (on the capture thread, once) when the screen can no longer be grabbed, for
    // a whole second: the display went away. The recording should then be stopped.
    void onCaptureLost(std::function<void(const QString &)> lost)
    {
        captureLost_ = std::move(lost);
    }

    // Called (on the source's thread, once per source) when a recorded audio source ends
    // before the stop: the sound server went away. The picture goes on.
    void onAudioLost(std::function<void(const QString &error)> lost)
    {
        audioLost_ = std::move(lost);
    }

    // Ends capturing now and finishes the file; `done` runs on the writer thread once the
    // file is complete (or known to be missing). Only the first call counts.
    void stop(std::function<void(const Outcome &)> done);

    // The stop panel's place in desktop pixels, where clicks draw no ring.
    void setIgnoredArea(QRect pixels);
    QRect ignoredArea() const;

    // Whether the file has been started (with the first frame); a writer failure after that
    // leaves a recording that ends there.
    bool fileStarted() const { return fileStarted_; }

    // The system's error number of the write that failed (a full disk, a quota …), 0 when
    // none failed or the failure was not the system's; read after the failure was reported.
    int writeFailure() const { return writeFailure_; }

    static std::int64_t nowUs();

private:
    struct Item {
        bool video = false;
        int source = 0; // audio: the index of its source
        QImage image;
        std::vector<std::int16_t> samples;
        int frames = 0;
        std::int64_t timeUs = 0;
    };

    // The audio sources that opened, in track order.
    struct Tracks {
        QList<int> channels; // of each track
        int system = -1;     // track of the system audio, or -1
        int microphone = -1;
    };
    // What the write loop left for finishing the file.
    struct Written {
        bool open = false; // the file was started (with the first frame)
        bool failed = false;
        QString failure;
        std::int64_t startUs = 0; // the first frame's time
        std::int64_t stopUs = 0;
    };

    // One wanted audio source. Its thread opens it (the server may take seconds to answer,
    // or never does) and then reads it until the end. Fields under lock_ but `cancel`.
    struct Source {
        AudioCapture::Source kind{};
        bool resolved = false; // opened or given up
        bool lost = false;     // opened, then the server went away
        bool decided = false;  // the file started: as `track`, or without the source
        int track = -1;
        int channels = 0;
        QString error;
        std::unique_ptr<AudioCapture> capture; // once open; read by the source's thread
        std::atomic<bool> cancel{false};
        std::thread thread;
    };

    // The writer thread: starts the sources and the capture, writes until the stop, then
    // finishes the file.
    void run();
    // Starts a thread for each wanted source, the click watcher and the capture thread.
    void startSources();
    // Waits a moment for sources still opening when the first frame came, then decides
    // which sources the file has.
    Tracks decideTracks(std::int64_t firstFrameUs, Started *report);
    // Gives up the sources still opening and closes the open ones.
    void endSources();
    // Encodes what the queue brings, in order, until the stop has emptied it.
    Written writeLoop(Mp4Writer &writer, Tracks *tracks);
    // Completes the file after the sources have stopped; after a failed write, ends it with
    // what reached the disk before the failure.
    Outcome finish(Mp4Writer &writer, const Written &written, const Tracks &tracks);
    Outcome keepWritten(const QString &part, const QString &failure, Outcome outcome);
    void captureLoop();
    void sourceLoop(int index);
    void audioLoop(int index, AudioCapture *source);
    // Queues an item for the writer. A frame that finds the queue full is lost (and
    // counted); anything from after the stop is not wanted.
    void push(Item item);

    Options options_;
    ScreenGrabber *grabber_;
    std::unique_ptr<ClickRipples> ripples_;
    std::unique_ptr<ClickWatcher> clickWatcher_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::thread capture_;
    std::thread writer_;

    std::function<void(const Started &)> started_;
    std::function<void(const QString &)> writerFailed_;
    std::function<void(const Outcome &)> done_;
    std::function<void(const QString &)> captureLost_;
    std::function<void(const QString &)> audioLost_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    int queuedFrames_ = 0;
    bool stopRequested_ = false;
    bool captureEnded_ = false; // the capture thread has pushed its last frame
    std::int64_t stopUs_ = 0;
    std::atomic<bool> capturing_{true};
    std::atomic<int> lost_{0};
    std::atomic<bool> fileStarted_{false};
    std::atomic<int> writeFailure_{0};
};

} // namespace vistrel::record

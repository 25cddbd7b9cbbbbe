#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace vistrel {

// Records one audio source of the desktop's sound server as interleaved signed 16-bit
// samples at 48 kHz. open() blocks briefly (it talks to the server): call it off the main
// thread; a server that does not answer is given up after a few seconds, or as soon as the
// caller cancels. read() blocks until the next chunk arrives or the capture is closed.
class AudioCapture {
public:
    enum class Source {
        systemAudio, // what the default output plays (the monitor of the default sink)
        microphone,  // the default input; a monitor of an output does not count as one
    };

    // One block of samples; `timeUs` is the steady-clock time (microseconds) at which its
    // first sample was captured.
    struct Chunk {
        const std::int16_t *samples = nullptr;
        int frames = 0;
        std::int64_t timeUs = 0;
    };

    virtual ~AudioCapture() = default;

    virtual int channels() const = 0;
    static constexpr int sampleRate = 48000;

    // Waits for the next chunk; false once closed or when the server went away.
    virtual bool read(Chunk *chunk) = 0;
    // Why read() returned false when the capture was not closed (the server went away).
    virtual QString failure() const { return {}; }
    // Makes a waiting read() return false soon. Any thread.
    virtual void close() = 0;

    // Opens the source; null and a description in *error when there is no such source, the
    // server refuses or does not answer, or `cancel` (when given) was set meanwhile.
    static std::unique_ptr<AudioCapture> open(Source source, QString *error,
                                              const std::atomic<bool> *cancel = nullptr);

    // Makes open() open sources this way instead of through the sound server (tests put a
    // fake in its place); an empty function brings the sound server back. `cancel` may be
    // null.
    using Opener = std::function<std::unique_ptr<AudioCapture>(Source source, QString *error,
                                                               const std::atomic<bool> *cancel)>;
    static void setOpener(Opener opener);
};

} // namespace vistrel

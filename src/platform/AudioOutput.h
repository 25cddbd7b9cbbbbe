#pragma once

#include "platform/AudioCapture.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vistrel {

// Plays interleaved signed 16-bit samples at 48 kHz through the desktop's sound server (its
// default output). open() and write() block: use it from a worker thread, one thread per
// object.
class AudioOutput {
public:
    // The rate the capture records at, so a recording plays back unresampled.
    static constexpr int sampleRate = AudioCapture::sampleRate;
    // How much sound the server holds ahead of what is heard, in milliseconds: what is
    // written now is heard about this much later.
    static constexpr int bufferMs = 60;

    virtual ~AudioOutput() = default;

    virtual int channels() const = 0;
    // Queues the samples; waits while the server's buffer is full. False when the server
    // went away.
    virtual bool write(const std::int16_t *samples, int frames) = 0;
    // Drops what was queued but not yet heard (pause, seek).
    virtual void discard() = 0;

    // Opens a stream of one or two channels; null and a description in *error when there is
    // no sound server or it refuses.
    static std::unique_ptr<AudioOutput> open(int channels, QString *error);
};

} // namespace vistrel

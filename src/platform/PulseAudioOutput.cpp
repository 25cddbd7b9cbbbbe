/*
 * Plays 16-bit little-endian samples through PulseAudio's blocking simple API. AudioOutput::open
 * connects a playback stream and hands it to an object that owns it and frees it on destruction.
 * Writes and discards then go straight to that stream.
 */
#include "platform/AudioOutput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace vistrel {

namespace {

class PulseAudioOutput : public AudioOutput {
public:
    PulseAudioOutput(pa_simple *stream, int channels) : stream_(stream), channels_(channels) {}
    ~PulseAudioOutput() override { pa_simple_free(stream_); }

    int channels() const override { return channels_; }

    // A frame holds one sample per channel, so 480 stereo frames are 480 * 2 * 2 = 1920 bytes.
    bool write(const std::int16_t *samples, int frames) override
    {
        int code = 0;
        return pa_simple_write(stream_, samples,
                               std::size_t(frames) * std::size_t(channels_) * sizeof(std::int16_t),
                               &code) >= 0;
    }

    void discard() override
    {
        int code = 0;
        pa_simple_flush(stream_, &code);
    }

private:
    pa_simple *stream_;
    int channels_;
};

} // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(int channels, QString *error)
{
    // Six channels become two and zero becomes one, so callers must lay out samples by channels(),
    // not by what they asked for.
    channels = std::clamp(channels, 1, 2);
    const pa_sample_spec format{PA_SAMPLE_S16LE, std::uint32_t(sampleRate), std::uint8_t(channels)};
    // A short buffer, so pausing and seeking are heard at once and the picture's clock
    // stays close to the sound.
    const auto bytes = std::uint32_t(sampleRate / 1000 * bufferMs * channels * 2);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    // The fields set to -1 are left to the server; only this target length is chosen here.
    attr.tlength = bytes;
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    int code = 0;
    pa_simple *stream = pa_simple_new(nullptr, "Vistrel", PA_STREAM_PLAYBACK, nullptr, "Playback",
                                      &format, nullptr, &attr, &code);
    if (!stream) {
        if (error)
            *error = QString::fromUtf8(pa_strerror(code));
        return nullptr;
    }
    return std::make_unique<PulseAudioOutput>(stream, channels);
}

} // namespace vistrel

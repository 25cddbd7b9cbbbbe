#include "platform/AudioCapture.h"
#include "platform/SteadyClock.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace vistrel {

namespace {

// What the server says about the source we are about to record.
struct SourceFacts {
    QString name;
    int channels = 2;
    bool isMonitor = false;
    QString error;
};

// Asks the server (on a private main loop of its own, blocking this thread) for the
// default sink's monitor or the default source.
SourceFacts lookUp(AudioCapture::Source which)
{
    SourceFacts facts;
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Vistrel");
    struct State {
        AudioCapture::Source which;
        SourceFacts *facts;
        QString defaultName;
        int pending = 1;
    } state{which, &facts, {}, 1};

    bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ok) {
        const pa_context_state_t s = pa_context_get_state(context);
        if (s == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(s)) {
            ok = false;
            break;
        }
        pa_mainloop_iterate(loop, 1, nullptr);
    }
    if (!ok) {
        facts.error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
    } else {
        pa_operation *op = pa_context_get_server_info(
            context,
            [](pa_context *c, const pa_server_info *info, void *data) {
                auto *st = static_cast<State *>(data);
                const char *name = nullptr;
                if (info)
                    name = st->which == AudioCapture::Source::systemAudio
                               ? info->default_sink_name
                               : info->default_source_name;
                if (!name) {
                    st->pending = 0;
                    return;
                }
                st->defaultName = QString::fromUtf8(name);
                pa_operation *next = nullptr;
                if (st->which == AudioCapture::Source::systemAudio) {
                    next = pa_context_get_sink_info_by_name(
                        c, name,
                        [](pa_context *, const pa_sink_info *sink, int eol, void *d) {
                            auto *inner = static_cast<State *>(d);
                            if (eol || !sink) {
                                inner->pending = 0;
                                return;
                            }
                            inner->facts->name = QString::fromUtf8(sink->monitor_source_name);
                            inner->facts->channels = sink->sample_spec.channels;
                        },
                        st);
                } else {
                    next = pa_context_get_source_info_by_name(
                        c, name,
                        [](pa_context *, const pa_source_info *source, int eol, void *d) {
                            auto *inner = static_cast<State *>(d);
                            if (eol || !source) {
                                inner->pending = 0;
                                return;
                            }
                            inner->facts->name = QString::fromUtf8(source->name);
                            inner->facts->channels = source->sample_spec.channels;
                            inner->facts->isMonitor = source->monitor_of_sink != PA_INVALID_INDEX;
                        },
                        st);
                }
                if (next)
                    pa_operation_unref(next);
                else
                    st->pending = 0;
            },
            &state);
        if (op) {
            while (state.pending && pa_operation_get_state(op) != PA_OPERATION_CANCELLED &&
                   pa_context_get_state(context) == PA_CONTEXT_READY)
                pa_mainloop_iterate(loop, 1, nullptr);
            pa_operation_unref(op);
        }
        if (facts.name.isEmpty())
            facts.error = which == AudioCapture::Source::systemAudio
                              ? QStringLiteral("no default output")
                              : QStringLiteral("no default input");
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return facts;
}

class PulseAudioCapture : public AudioCapture {
public:
    PulseAudioCapture(pa_simple *stream, int channels) : stream_(stream), channels_(channels)
    {
        buffer_.resize(std::size_t(chunkFrames) * channels_);
    }
    ~PulseAudioCapture() override { pa_simple_free(stream_); }

    int channels() const override { return channels_; }

    bool read(Chunk *chunk) override
    {
        if (closed_)
            return false;
        int error = 0;
        if (pa_simple_read(stream_, buffer_.data(), buffer_.size() * sizeof(std::int16_t), &error) <
            0)
            return false;
        const std::int64_t now = steadyMicroseconds();
        const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
        chunk->samples = buffer_.data();
        chunk->frames = chunkFrames;
        chunk->timeUs = now - std::int64_t(chunkFrames) * 1000000 / sampleRate -
                        std::int64_t(latency == pa_usec_t(-1) ? 0 : latency);
        return !closed_;
    }

    void close() override { closed_ = true; }

private:
    static constexpr int chunkFrames = sampleRate / 50; // 20 ms
    pa_simple *stream_;
    int channels_;
    std::vector<std::int16_t> buffer_;
    std::atomic<bool> closed_{false};
};

} // namespace

std::unique_ptr<AudioCapture> AudioCapture::open(Source source, QString *error)
{
    const SourceFacts facts = lookUp(source);
    if (!facts.error.isEmpty()) {
        if (error)
            *error = facts.error;
        return nullptr;
    }
    if (source == Source::microphone && facts.isMonitor) {
        // Without a real input the server falls back to a monitor of an output: recording it
        // as the microphone would only repeat the system audio.
        if (error)
            *error = QStringLiteral("no microphone (the default input is %1)").arg(facts.name);
        return nullptr;
    }
    // Stereo at most: the files carry one or two channels per track.
    const int channels = facts.channels <= 0 ? 1 : std::min(facts.channels, 2);
    pa_sample_spec format{PA_SAMPLE_S16LE, std::uint32_t(sampleRate), std::uint8_t(channels)};
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(sampleRate / 50 * channels * 2);
    int code = 0;
    const QByteArray device = facts.name.toUtf8();
    pa_simple *stream = pa_simple_new(nullptr, "Vistrel", PA_STREAM_RECORD, device.constData(),
                                      source == Source::systemAudio ? "System audio" : "Microphone",
                                      &format, nullptr, &attr, &code);
    if (!stream) {
        if (error)
            *error = QString::fromUtf8(pa_strerror(code));
        return nullptr;
    }
    return std::make_unique<PulseAudioCapture>(stream, channels);
}

} // namespace vistrel

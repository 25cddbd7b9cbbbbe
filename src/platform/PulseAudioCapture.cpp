/*
 * Records system audio or the microphone from a PulseAudio server as timed chunks of 16-bit
 * samples. AudioCapture::open makes a Connection, which connects, looks up the default device and
 * starts a stream, in that order and against one deadline. The connection then moves into a
 * PulseAudioCapture, whose read pulls fragments from the stream. Neither class starts a thread:
 * the server's answers arrive only while runUntil or read turns the main loop. close sets an
 * atomic flag and wakes that loop. An opener given through setOpener replaces all of this.
 */
#include "platform/AudioCapture.h"
#include "platform/SharedInstance.h"
#include "platform/SteadyClock.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace vistrel {

namespace {

// The longest the start of a recording waits for the sound server, per source. A server
// that stops answering (stopped, hung, swapped out) must not hold the recording up: the
// source is left out instead.
constexpr std::int64_t answerLimitUs = 3000000;

// Runs the loop until `done` holds, the limit passes, the loop fails or `cancel` is set.
bool runUntil(pa_mainloop *loop, const std::function<bool()> &done, std::int64_t deadlineUs,
              const std::atomic<bool> *cancel = nullptr)
{
    // The condition is tested first, so an answer that is already there counts even when the
    // deadline has passed.
    while (!done()) {
        if (cancel && *cancel)
            return false;
        const std::int64_t left = deadlineUs - steadyMicroseconds();
        if (left <= 0)
            return false;
        // Sleeps 100 ms at most per round, because setting `cancel` does not wake the loop; with
        // 30 ms left it sleeps no longer than those 30 ms.
        if (pa_mainloop_prepare(loop, int(std::min<std::int64_t>(left, 100000))) < 0 ||
            pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

// Waits for an operation of the server; false when it did not complete in time.
bool finish(pa_mainloop *loop, pa_operation *op, std::int64_t deadlineUs,
            const std::atomic<bool> *cancel)
{
    if (!op)
        return false;
    // An operation cancelled by a lost connection is no longer running either and counts as
    // finished, so callers must check what the reply holds.
    const bool ok = runUntil(
        loop, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadlineUs,
        cancel);
    // After this the callback no longer runs; it would otherwise write to a reply on the stack of
    // a caller that has returned.
    if (!ok)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
}

// What the server says about the source we are about to record.
struct SourceFacts {
    QByteArray name;
    // The device's own count, for example 6 for a 5.1 output; open() cuts it to 2 and turns 0 into
    // 1.
    int channels = 2;
    bool isMonitor = false;
};

// One connection to the server on a main loop of its own, driven by the thread that uses it.
class Connection {
public:
    explicit Connection(const std::atomic<bool> *cancel) : loop_(pa_mainloop_new()), cancel_(cancel)
    {
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Vistrel");
    }
    ~Connection()
    {
        // The stream uses the context and the context uses the loop, so they are taken down in
        // that order. A connection that never got as far as record() has no stream.
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_mainloop_free(loop_);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    pa_mainloop *loop() const { return loop_; }
    pa_stream *stream() const { return stream_; }

    QString errorText() const { return QString::fromUtf8(pa_strerror(pa_context_errno(context_))); }

    bool connect(std::int64_t deadlineUs, QString *error)
    {
        // No server name means the default one. NOAUTOSPAWN keeps the library from starting a
        // server when none is running.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            *error = errorText();
            return false;
        }
        const bool answered = runUntil(
            loop_,
            [this] {
                // A failed or terminated context ends the wait as well, instead of using up the
                // time limit; the state is told apart below.
                const pa_context_state_t s = pa_context_get_state(context_);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            },
            deadlineUs, cancel_);
        if (!answered) {
            *error = waitText();
            return false;
        }
        if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            *error = errorText();
            return false;
        }
        return true;
    }

    // The default sink's monitor or the default source.
    bool lookUp(AudioCapture::Source which, SourceFacts *facts, std::int64_t deadlineUs,
                QString *error)
    {
        const bool system = which == AudioCapture::Source::systemAudio;
        // Passed to the callbacks as their data pointer, since C callbacks cannot capture. It
        // stays valid as long as they can run, because finish() either completes or cancels each
        // operation.
        struct Reply {
            QByteArray name;
            SourceFacts *facts;
            bool system;
            bool found = false;
        } reply{{}, facts, system, false};
        pa_operation *op = pa_context_get_server_info(
            context_,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *r = static_cast<Reply *>(data);
                const char *name = !info       ? nullptr
                                   : r->system ? info->default_sink_name
                                               : info->default_source_name;
                // The server info belongs to the library and is gone after the callback, hence the
                // copy.
                if (name)
                    r->name = QByteArray(name);
            },
            &reply);
        if (!finish(loop_, op, deadlineUs, cancel_)) {
            *error = waitText();
            return false;
        }
        if (reply.name.isEmpty()) {
            *error =
                system ? QStringLiteral("no default output") : QStringLiteral("no default input");
            return false;
        }
        if (system) {
            op = pa_context_get_sink_info_by_name(
                context_, reply.name.constData(),
                [](pa_context *, const pa_sink_info *sink, int eol, void *data) {
                    auto *r = static_cast<Reply *>(data);
                    // The list callback comes once per device and once more with eol set to end
                    // the list, or only with eol set when the name is unknown; `found` then stays
                    // false.
                    if (eol || !sink)
                        return;
                    // An output cannot be recorded itself; its monitor is the source that carries
                    // what it plays.
                    r->facts->name = QByteArray(sink->monitor_source_name);
                    r->facts->channels = sink->sample_spec.channels;
                    r->found = true;
                },
                &reply);
        } else {
            op = pa_context_get_source_info_by_name(
                context_, reply.name.constData(),
                [](pa_context *, const pa_source_info *source, int eol, void *data) {
                    auto *r = static_cast<Reply *>(data);
                    if (eol || !source)
                        return;
                    r->facts->name = QByteArray(source->name);
                    r->facts->channels = source->sample_spec.channels;
                    // An ordinary input has no sink index here. open() uses this to refuse a
                    // monitor as the microphone.
                    r->facts->isMonitor = source->monitor_of_sink != PA_INVALID_INDEX;
                    r->found = true;
                },
                &reply);
        }
        if (!finish(loop_, op, deadlineUs, cancel_)) {
            *error = waitText();
            return false;
        }
        if (!reply.found || facts->name.isEmpty()) {
            *error =
                system ? QStringLiteral("no default output") : QStringLiteral("no default input");
            return false;
        }
        return true;
    }

    bool record(const SourceFacts &facts, int channels, const char *title, std::int64_t deadlineUs,
                QString *error)
    {
        // The server converts the device's own rate, sample type and channel count to this format,
        // so read() can rely on it.
        const pa_sample_spec format{PA_SAMPLE_S16LE, std::uint32_t(AudioCapture::sampleRate),
                                    std::uint8_t(channels)};
        stream_ = pa_stream_new(context_, title, &format, nullptr);
        if (!stream_) {
            *error = errorText();
            return false;
        }
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        // Dividing first keeps the size at whole frames: 48000 Hz in stereo would give 960 frames,
        // or 3840 bytes.
        attr.fragsize = std::uint32_t(AudioCapture::sampleRate / 50 * channels * 2); // 20 ms
        // ADJUST_LATENCY lets the server fit the device's latency to fragsize. The two timing
        // flags keep the timing data fresh and interpolated, so that read() can ask for the
        // latency without a round trip.
        const auto flags = pa_stream_flags_t(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(stream_, facts.name.constData(), &attr, flags) < 0) {
            *error = errorText();
            return false;
        }
        const bool answered = runUntil(
            loop_,
            [this] {
                // As with the context, a stream that fails ends the wait at once.
                const pa_stream_state_t s = pa_stream_get_state(stream_);
                return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
            },
            deadlineUs, cancel_);
        if (!answered) {
            *error = waitText();
            return false;
        }
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            *error = errorText();
            return false;
        }
        return true;
    }

private:
    QString waitText() const
    {
        // Tested first, so that a wait ended by the caller is not reported as a silent server.
        if (cancel_ && *cancel_)
            return QStringLiteral("given up while waiting for the sound server");
        return QStringLiteral("the sound server did not answer within %1 s")
            .arg(answerLimitUs / 1000000);
    }

    pa_mainloop *loop_;
    // Not owned and may be null. Used while connecting, looking up and starting the stream; read()
    // goes by closed_ instead.
    const std::atomic<bool> *cancel_;
    pa_context *context_;
    pa_stream *stream_ = nullptr;
};

class PulseAudioCapture : public AudioCapture {
public:
    PulseAudioCapture(std::unique_ptr<Connection> connection, int channels)
        : connection_(std::move(connection)), channels_(channels)
    {
    }

    int channels() const override { return channels_; }

    // Blocks until there is a chunk, and returns false after close() or on an error; failure() has
    // a text only in the second case.
    bool read(Chunk *chunk) override
    {
        pa_stream *stream = connection_->stream();
        const std::size_t frameBytes = std::size_t(channels_) * sizeof(std::int16_t);
        for (;;) {
            if (closed_)
                return false;
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                return fail();
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0)
                return fail();
            // An empty buffer must not be dropped, unlike a hole, which has a size but no data.
            if (bytes == 0) {
                // Nothing yet: wait a little at a time, so that close() is seen soon also
                // when the server has stopped answering.
                if (pa_mainloop_prepare(connection_->loop(), 100000) < 0 ||
                    pa_mainloop_poll(connection_->loop()) < 0 ||
                    pa_mainloop_dispatch(connection_->loop()) < 0)
                    return fail();
                continue;
            }
            if (!data) {
                // A hole in the stream: nothing was recorded there.
                pa_stream_drop(stream);
                continue;
            }
            // Taken next to the latency query, so that both describe the same moment and the
            // copying below does not shift the time.
            const std::int64_t now = steadyMicroseconds();
            const int frames = int(bytes / frameBytes);
            // How long ago the first unread sample was taken: the source's latency plus
            // what waits in our buffer.
            pa_usec_t latency = 0;
            int negative = 0;
            // Must come before pa_stream_drop, which moves the read position on to the next
            // fragment. It fails as long as no timing data has arrived.
            const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
            buffer_.resize(std::size_t(frames) * std::size_t(channels_));
            // The fragment is the library's memory and is valid only until the drop.
            std::memcpy(buffer_.data(), data, std::size_t(frames) * frameBytes);
            pa_stream_drop(stream);
            if (frames == 0)
                continue;
            // Points into buffer_, so the samples last until the next read() or the end of this
            // object.
            chunk->samples = buffer_.data();
            chunk->frames = frames;
            // With now at 5000000 and a latency of 30000 the first sample dates from 4970000. A
            // monitor can have negative latency, for sound not yet played, which puts the time
            // after now. Without timing the chunk is taken to end now: 480 frames at 48000 Hz
            // start 10000 earlier.
            chunk->timeUs = timed
                                ? now - (negative ? -std::int64_t(latency) : std::int64_t(latency))
                                : now - std::int64_t(frames) * 1000000 / sampleRate;
            return !closed_;
        }
    }

    void close() override
    {
        // Set before the wake-up, so that a read() woken by it finds the flag on its next round.
        closed_ = true;
        pa_mainloop_wakeup(connection_->loop());
    }

    QString failure() const override { return failure_; }

private:
    bool fail()
    {
        // An error that follows close() is part of stopping and leaves the text empty.
        if (!closed_)
            failure_ = connection_->errorText();
        return false;
    }

    std::unique_ptr<Connection> connection_;
    int channels_;
    std::vector<std::int16_t> buffer_;
    std::atomic<bool> closed_{false};
    QString failure_;
};

} // namespace

namespace {
// Null as long as nothing is replaced; open() then uses PulseAudio.
SharedInstance<const AudioCapture::Opener> opener;
} // namespace

void AudioCapture::setOpener(Opener replacement)
{
    // An empty function becomes null, since a stored empty one would be called by open(); passing
    // one brings PulseAudio back.
    opener.set(replacement ? std::make_shared<const Opener>(std::move(replacement)) : nullptr);
}

std::unique_ptr<AudioCapture> AudioCapture::open(Source source, QString *error,
                                                 const std::atomic<bool> *cancel)
{
    // The shared pointer keeps the opener alive through the call, even if setOpener() swaps it
    // meanwhile.
    if (const std::shared_ptr<const Opener> replaced = opener.get())
        return (*replaced)(source, error, cancel);
    QString why;
    // One limit for all steps together: if connecting takes 2 s, the look-up and the start of the
    // stream have 1 s left.
    const std::int64_t deadline = steadyMicroseconds() + answerLimitUs;
    auto connection = std::make_unique<Connection>(cancel);
    SourceFacts facts;
    if (!connection->connect(deadline, &why) ||
        !connection->lookUp(source, &facts, deadline, &why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    if (source == Source::microphone && facts.isMonitor) {
        // Without a real input the server falls back to a monitor of an output: recording it
        // as the microphone would only repeat the system audio.
        if (error)
            *error = QStringLiteral("no microphone (the default input is %1)")
                         .arg(QString::fromUtf8(facts.name));
        return nullptr;
    }
    // Stereo at most: the files carry one or two channels per track.
    const int channels = facts.channels <= 0 ? 1 : std::min(facts.channels, 2);
    // On failure the connection goes out of scope and closes whatever it had opened.
    if (!connection->record(facts, channels,
                            source == Source::systemAudio ? "System audio" : "Microphone", deadline,
                            &why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return std::make_unique<PulseAudioCapture>(std::move(connection), channels);
}

} // namespace vistrel

#include "record/VideoPlayer.h"

#include "core/WorkPool.h"
#include "platform/AudioOutput.h"
#include "platform/PlatformLog.h"
#include "record/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::record {

namespace {

using Clock = std::chrono::steady_clock;

// Pictures further behind the clock than this are decoded but not shown, so a slow
// moment catches up instead of playing on late.
constexpr qint64 kLateMs = 100;
// Sound due this long before now is dropped for the same reason.
constexpr qint64 kLateSoundMs = 40;
// Sound is written to the server in pieces of this many frames (20 ms).
constexpr int kSoundPiece = AudioOutput::sampleRate / 50;

// One stream of a file, opened for decoding.
struct StreamDecoder {
    MediaInput input;
    AVFormatContext *format = nullptr; // the input's
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    int stream = -1;
    double timeBase = 0;
    int64_t start = 0;
    bool ended = false;

    ~StreamDecoder()
    {
        avcodec_free_context(&codec);
        av_packet_free(&packet);
    }

    bool open(const QString &path, AVMediaType type, QString *error)
    {
        if (!input.open(path, error))
            return false;
        format = input.format;
        StreamDecoding decoding;
        // Two threads decode a screen recording faster than it plays.
        const bool opened =
            openBestStream(format, type, type == AVMEDIA_TYPE_VIDEO ? 2 : 1, &decoding, error);
        stream = decoding.stream;
        codec = decoding.codec;
        if (!opened)
            return false;
        const AVStream *s = format->streams[stream];
        timeBase = av_q2d(s->time_base);
        start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        return true;
    }

    qint64 msOf(const AVFrame *f) const
    {
        const int64_t ts =
            f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        return ts == AV_NOPTS_VALUE ? 0
                                    : qint64(std::llround(double(ts - start) * timeBase * 1000));
    }

    qint64 durationMs() const
    {
        const AVStream *s = format->streams[stream];
        if (s->duration > 0)
            return qint64(std::llround(double(s->duration) * timeBase * 1000));
        return format->duration > 0 ? format->duration * 1000 / AV_TIME_BASE : 0;
    }

    // Decodes the next frame of the stream into `frame`; false at the end.
    bool next(AVFrame *frame)
    {
        return decodeNextFrame(format, {stream, codec}, packet, frame, &ended);
    }

    // Goes to the key frame at or before the time.
    void seek(qint64 ms)
    {
        const auto ts = start + int64_t(double(ms) / 1000 / timeBase);
        av_seek_frame(format, stream, std::max<int64_t>(ts, start), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        ended = false;
    }
};

void nameThread(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

} // namespace

// What the main thread and the two decoding threads share. The clock: while playing, the
// position is anchorMs plus the time since anchorAt.
struct VideoPlayer::Engine {
    VideoPlayer *owner = nullptr;
    QString path;
    quint64 source = 0; // the owner's sourceGeneration_ for this file

    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    bool playing = false;
    qint64 anchorMs = 0;
    Clock::time_point anchorAt;
    quint64 seekGeneration = 0;
    qint64 seekMs = 0;
    quint64 sizeGeneration = 0;
    QSize outputSize;
    // Changes with every play, pause and seek: the sound thread starts over.
    std::atomic<quint64> playGeneration{0};
    std::atomic<bool> quitting{false};

    // The newest picture for the main thread, and whether it has been told.
    std::mutex frameMutex;
    QImage frame;
    qint64 frameMs = 0;
    quint64 frameGeneration = 0;
    bool framePosted = false;

    std::thread video;
    std::thread sound;

    qint64 clockMs() const
    {
        if (!playing)
            return anchorMs;
        return anchorMs +
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - anchorAt)
                   .count();
    }

    void post(const QImage &image, qint64 ms, quint64 generation)
    {
        std::lock_guard lock(frameMutex);
        frame = image;
        frameMs = ms;
        frameGeneration = generation;
        if (framePosted)
            return;
        framePosted = true;
        QMetaObject::invokeMethod(
            owner, [o = owner] { o->takeFrame(); }, Qt::QueuedConnection);
    }

    void runVideo();
    void runSound();
};

namespace {

// The picture of a frame scaled into `box` (keeping its shape) as an RGB32 image.
QImage toImage(const AVFrame *f, QSize box, SwsContext **sws)
{
    QSize size(f->width, f->height);
    if (!box.isEmpty())
        size = size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    *sws = sws_getCachedContext(*sws, f->width, f->height, AVPixelFormat(f->format), size.width(),
                                size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                nullptr);
    if (!*sws)
        return {};
    const int *coefficients =
        sws_getCoefficients(f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    sws_setColorspaceDetails(*sws, coefficients, f->color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // swscale's vector code may write a little past the last row: give it room.
    QImage padded(size.width(), size.height() + 2, QImage::Format_RGB32);
    uint8_t *dst[1] = {padded.bits()};
    const int stride[1] = {int(padded.bytesPerLine())};
    sws_scale(*sws, f->data, f->linesize, 0, f->height, dst, stride);
    return padded.copy(0, 0, size.width(), size.height());
}

} // namespace

void VideoPlayer::Engine::runVideo()
{
    nameThread("vistrel-picture");
    StreamDecoder in;
    QString error;
    if (!in.open(path, AVMEDIA_TYPE_VIDEO, &error)) {
        QMetaObject::invokeMethod(
            owner,
            [o = owner, error, s = source] {
                if (o->sourceGeneration_ == s)
                    Q_EMIT o->errorOccurred(error);
            },
            Qt::QueuedConnection);
        return;
    }
    const qint64 duration = in.durationMs();
    QMetaObject::invokeMethod(
        owner,
        [o = owner, duration, s = source] {
            if (o->sourceGeneration_ != s)
                return;
            o->duration_ = duration;
            Q_EMIT o->durationChanged(duration);
        },
        Qt::QueuedConnection);

    AVFrame *current = av_frame_alloc();
    AVFrame *pending = av_frame_alloc();
    SwsContext *sws = nullptr;
    bool hasCurrent = false;
    bool hasPending = false;
    quint64 seenSeek = 0;
    quint64 seenSize = 0;
    QSize box;

    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] {
            return quit || seekGeneration != seenSeek || sizeGeneration != seenSize ||
                   (playing && hasCurrent);
        });
        if (quit)
            break;
        if (seekGeneration != seenSeek || sizeGeneration != seenSize) {
            const bool seek = seekGeneration != seenSeek;
            seenSeek = seekGeneration;
            seenSize = sizeGeneration;
            const qint64 target = seekMs;
            box = outputSize;
            lock.unlock();
            if (seek) {
                // The picture shown at the time: the last frame that starts at or before it
                // (the first frame when the time lies before it).
                in.seek(target);
                hasCurrent = false;
                while ((hasPending = in.next(pending))) {
                    if (hasCurrent && in.msOf(pending) > target)
                        break;
                    av_frame_unref(current);
                    av_frame_move_ref(current, pending);
                    hasCurrent = true;
                }
            }
            if (hasCurrent)
                post(toImage(current, box, &sws), seek ? target : in.msOf(current), seenSeek);
            lock.lock();
            continue;
        }

        // Playing: the next picture when the clock reaches it, the end after the last one.
        const quint64 generation = playGeneration;
        const qint64 due = hasPending ? in.msOf(pending) : std::max(duration, in.msOf(current));
        const Clock::time_point at = anchorAt + std::chrono::milliseconds(due - anchorMs);
        const bool interrupted = wake.wait_until(lock, at, [&] {
            return quit || seekGeneration != seenSeek || sizeGeneration != seenSize ||
                   playGeneration != generation;
        });
        if (interrupted)
            continue;
        if (!hasPending) {
            // The end: paused there.
            playing = false;
            anchorMs = due;
            const quint64 stopped = ++playGeneration;
            const quint64 seekSeen = seenSeek;
            QMetaObject::invokeMethod(
                owner,
                [o = owner, due, stopped, seekSeen] {
                    if (!o->engine_ || o->engine_->playGeneration != stopped ||
                        o->seekGeneration_ != seekSeen)
                        return;
                    o->position_ = due;
                    Q_EMIT o->positionChanged(due);
                    o->setPlaying(false);
                },
                Qt::QueuedConnection);
            continue;
        }
        const qint64 late = clockMs() - due;
        lock.unlock();
        av_frame_unref(current);
        av_frame_move_ref(current, pending);
        hasPending = in.next(pending);
        if (late < kLateMs || !hasPending)
            post(toImage(current, box, &sws), due, seenSeek);
        lock.lock();
    }
    lock.unlock();
    av_frame_free(&current);
    av_frame_free(&pending);
    sws_freeContext(sws);
}

void VideoPlayer::Engine::runSound()
{
    nameThread("vistrel-sound");
    StreamDecoder in;
    QString error;
    if (!in.open(path, AVMEDIA_TYPE_AUDIO, &error))
        return; // a recording without sound
    const int channels = std::clamp(in.codec->ch_layout.nb_channels, 1, 2);
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext *swr = nullptr;
    swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, AudioOutput::sampleRate,
                        &in.codec->ch_layout, in.codec->sample_fmt, in.codec->sample_rate, 0,
                        nullptr);
    if (!swr || swr_init(swr) < 0) {
        swr_free(&swr);
        return;
    }
    AVFrame *frame = av_frame_alloc();
    std::vector<std::int16_t> samples;
    std::unique_ptr<AudioOutput> out;
    bool failed = false;
    quint64 generation = 0;

    for (;;) {
        qint64 from = 0;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return quit || (playing && playGeneration != generation); });
            if (quit)
                break;
            generation = playGeneration;
            from = clockMs();
        }
        if (!out && !failed) {
            out = AudioOutput::open(channels, &error);
            if (!out) {
                failed = true;
                platformLog(QStringLiteral("播放声音失败：") + error);
            }
        }
        if (!out)
            continue;
        in.seek(from);
        swr_init(swr);
        const auto current = [&] { return playGeneration == generation && !quitting; };
        while (current() && in.next(frame)) {
            const qint64 frameMs = in.msOf(frame);
            const int most = swr_get_out_samples(swr, frame->nb_samples);
            samples.resize(std::size_t(std::max(most, 1)) * std::size_t(channels));
            uint8_t *planes[1] = {reinterpret_cast<uint8_t *>(samples.data())};
            const int got =
                swr_convert(swr, planes, most, const_cast<const uint8_t **>(frame->extended_data),
                            frame->nb_samples);
            av_frame_unref(frame);
            // Sound before the starting point is skipped; the rest goes out in short pieces,
            // each at its time on the clock (what the server holds is heard later).
            for (int offset = 0; offset < got && current(); offset += kSoundPiece) {
                const int n = std::min(kSoundPiece, got - offset);
                const qint64 pieceMs = frameMs + qint64(offset) * 1000 / AudioOutput::sampleRate;
                if (pieceMs < from)
                    continue;
                qint64 now = 0;
                {
                    std::lock_guard lock(mutex);
                    now = clockMs();
                }
                if (pieceMs < now + AudioOutput::bufferMs - kLateSoundMs)
                    continue;
                if (!out->write(samples.data() + std::size_t(offset) * std::size_t(channels), n)) {
                    platformLog(QStringLiteral("播放声音中断"));
                    out.reset();
                    failed = true;
                    break;
                }
            }
            if (!out)
                break;
        }
        if (out && !current())
            out->discard();
    }
    av_frame_free(&frame);
    swr_free(&swr);
    av_channel_layout_uninit(&layout);
}

VideoPlayer::VideoPlayer(QObject *parent) : QObject(parent) {}

VideoPlayer::~VideoPlayer()
{
    stopEngine();
}

void VideoPlayer::stopEngine()
{
    if (!engine_)
        return;
    {
        std::lock_guard lock(engine_->mutex);
        engine_->quit = true;
        engine_->quitting = true;
        ++engine_->playGeneration;
    }
    engine_->wake.notify_all();
    engine_->video.join();
    engine_->sound.join();
    engine_.reset();
    // The decoders' buffers were freed on the threads that used them, into heaps of their
    // own that glibc keeps for later: hand those pages back, so a closed window leaves
    // nothing of the file behind. A walk over every heap takes tens of milliseconds: not on
    // this thread.
    workPool()->start([] { malloc_trim(0); });
}

void VideoPlayer::setSource(const QString &path)
{
    stopEngine();
    ++sourceGeneration_;
    source_ = path;
    frame_ = QImage();
    position_ = 0;
    ++seekGeneration_;
    setPlaying(false);
    if (duration_ != 0) {
        duration_ = 0;
        Q_EMIT durationChanged(0);
    }
    Q_EMIT frameChanged(frame_);
    Q_EMIT positionChanged(0);
    if (path.isEmpty())
        return;
    engine_ = std::make_unique<Engine>();
    engine_->owner = this;
    engine_->path = path;
    engine_->source = sourceGeneration_;
    engine_->seekGeneration = seekGeneration_;
    engine_->seekMs = 0;
    engine_->outputSize = outputSize_;
    engine_->video = std::thread([e = engine_.get()] { e->runVideo(); });
    engine_->sound = std::thread([e = engine_.get()] { e->runSound(); });
}

void VideoPlayer::setPlaying(bool playing)
{
    if (playing_ == playing)
        return;
    playing_ = playing;
    Q_EMIT playingChanged(playing);
}

void VideoPlayer::play()
{
    if (!engine_ || playing_)
        return;
    // From the end, playing starts over.
    if (duration_ > 0 && position_ >= duration_)
        setPosition(0);
    {
        std::lock_guard lock(engine_->mutex);
        engine_->anchorMs = position_;
        engine_->anchorAt = Clock::now();
        engine_->playing = true;
        ++engine_->playGeneration;
    }
    engine_->wake.notify_all();
    setPlaying(true);
}

void VideoPlayer::pause()
{
    if (!engine_ || !playing_)
        return;
    // Paused at the picture on screen (while playing, the position is its time), so what
    // is seen and the position agree even when late pictures were skipped.
    {
        std::lock_guard lock(engine_->mutex);
        engine_->anchorMs = position_;
        engine_->playing = false;
        ++engine_->playGeneration;
    }
    engine_->wake.notify_all();
    setPlaying(false);
}

void VideoPlayer::setPosition(qint64 ms)
{
    if (!engine_)
        return;
    ms = std::clamp<qint64>(ms, 0, std::max<qint64>(duration_, 0));
    ++seekGeneration_;
    {
        std::lock_guard lock(engine_->mutex);
        engine_->anchorMs = ms;
        engine_->anchorAt = Clock::now();
        engine_->seekGeneration = seekGeneration_;
        engine_->seekMs = ms;
        ++engine_->playGeneration;
    }
    engine_->wake.notify_all();
    position_ = ms;
    Q_EMIT positionChanged(ms);
}

void VideoPlayer::setOutputSize(QSize pixels)
{
    outputSize_ = pixels;
    if (!engine_)
        return;
    {
        std::lock_guard lock(engine_->mutex);
        engine_->outputSize = pixels;
        ++engine_->sizeGeneration;
    }
    engine_->wake.notify_all();
}

void VideoPlayer::takeFrame()
{
    if (!engine_)
        return;
    QImage image;
    qint64 ms = 0;
    quint64 generation = 0;
    {
        std::lock_guard lock(engine_->frameMutex);
        image = std::move(engine_->frame);
        engine_->frame = QImage();
        ms = engine_->frameMs;
        generation = engine_->frameGeneration;
        engine_->framePosted = false;
    }
    // A picture of a time the user has already left behind.
    if (generation != seekGeneration_ || image.isNull())
        return;
    frame_ = image;
    Q_EMIT frameChanged(frame_);
    if (playing_ && ms != position_) {
        position_ = ms;
        Q_EMIT positionChanged(ms);
    }
}

} // namespace vistrel::record

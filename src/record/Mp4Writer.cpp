#include "record/Mp4Writer.h"

#include "platform/AudioCapture.h"
#include "record/AvErrors.h"
#include "record/RecordFiles.h"
#include "record/RecordRules.h"
#include "record/VideoFile.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace vistrel::record {

namespace {

// The audio tracks keep the rate the sources deliver.
constexpr int audioRate = AudioCapture::sampleRate;

struct AudioTrack {
    AVStream *stream = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    int channels = 2;
    std::int64_t queued = 0; // samples put into the fifo since the start, silence included
    std::int64_t encoded = 0;
    bool started = false;
};

} // namespace

struct Mp4Writer::Private {
    Options options;
    AVFormatContext *format = nullptr;
    AVStream *videoStream = nullptr;
    AVCodecContext *video = nullptr;
    SwsContext *sws = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // The newest video packet, written when the next one comes out of the encoder or, at
    // the end, with the duration that holds its picture until the stop.
    AVPacket *heldVideo = nullptr;
    std::int64_t latestVideoPts = AV_NOPTS_VALUE; // in the stream's time base
    std::vector<AudioTrack> audio;
    std::int64_t lastPts = -1;
    int frames = 0;
    bool headerWritten = false;
    // FFmpeg's code of the last failure to write the file (for the reason told to the user).
    int writeFailure = 0;
    // An odd-sided source is cut to the even video size (a pixel off its right and bottom
    // edges) instead of being rescaled: a 1:1 picture stays sharp.
    bool crop = false;
    bool ioOpen = false;

    ~Private()
    {
        for (AudioTrack &t : audio) {
            avcodec_free_context(&t.codec);
            swr_free(&t.swr);
            if (t.fifo)
                av_audio_fifo_free(t.fifo);
            av_frame_free(&t.frame);
        }
        avcodec_free_context(&video);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        av_packet_free(&heldVideo);
        if (format) {
            if (ioOpen)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends one frame (or the end, with null) and writes every packet that comes out.
    bool encode(AVCodecContext *codec, AVStream *stream, AVFrame *input, QString *error)
    {
        int rc = avcodec_send_frame(codec, input);
        if (rc < 0)
            return avFail(error, QStringLiteral("encoder"), rc);
        for (;;) {
            rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return avFail(error, QStringLiteral("encoder"), rc);
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (codec == video) {
                if (packet->pts != AV_NOPTS_VALUE &&
                    (latestVideoPts == AV_NOPTS_VALUE || packet->pts > latestVideoPts))
                    latestVideoPts = packet->pts;
                if (heldVideo->data && !write(heldVideo, error))
                    return false;
                av_packet_move_ref(heldVideo, packet);
                continue;
            }
            if (!write(packet, error))
                return false;
        }
    }

    bool write(AVPacket *p, QString *error)
    {
        const int rc = av_interleaved_write_frame(format, p);
        if (rc < 0)
            writeFailure = rc;
        return rc < 0 ? avFail(error, QStringLiteral("write"), rc) : true;
    }

    // Writes the last video packet so that its picture lasts until `endTick` (in the
    // encoder's time base): the file ends at the stop without a closing frame of its own,
    // which would often fall on the key-frame interval and cost a whole key frame.
    bool writeLastVideo(std::int64_t endTick, QString *error)
    {
        if (!heldVideo->data)
            return true;
        const std::int64_t end = av_rescale_q(endTick, video->time_base, videoStream->time_base);
        if (latestVideoPts != AV_NOPTS_VALUE && end > latestVideoPts)
            heldVideo->duration = end - latestVideoPts;
        return write(heldVideo, error);
    }

    // The time stamp of a frame shown from `timeUs` on: milliseconds, each after the last.
    std::int64_t nextPts(std::int64_t timeUs)
    {
        lastPts = std::max(timeUs / 1000, lastPts + 1);
        return lastPts;
    }

    bool drainAudio(AudioTrack &t, bool all, QString *error)
    {
        const int size = t.codec->frame_size > 0 ? t.codec->frame_size : 1024;
        while (av_audio_fifo_size(t.fifo) >= size || (all && av_audio_fifo_size(t.fifo) > 0)) {
            const int n = std::min(size, av_audio_fifo_size(t.fifo));
            av_frame_unref(t.frame);
            t.frame->nb_samples = n;
            t.frame->format = t.codec->sample_fmt;
            t.frame->sample_rate = audioRate;
            av_channel_layout_copy(&t.frame->ch_layout, &t.codec->ch_layout);
            int rc = av_frame_get_buffer(t.frame, 0);
            if (rc < 0)
                return avFail(error, QStringLiteral("audio frame"), rc);
            av_audio_fifo_read(t.fifo, reinterpret_cast<void **>(t.frame->data), n);
            t.frame->pts = t.encoded;
            t.encoded += n;
            if (!encode(t.codec, t.stream, t.frame, error))
                return false;
        }
        return true;
    }

    bool pushSilence(AudioTrack &t, std::int64_t samples)
    {
        std::vector<float> zeros(std::size_t(std::min<std::int64_t>(samples, audioRate)), 0.f);
        std::vector<void *> planes(std::size_t(t.channels), zeros.data());
        while (samples > 0) {
            const int n = int(std::min<std::int64_t>(samples, std::int64_t(zeros.size())));
            if (av_audio_fifo_write(t.fifo, planes.data(), n) < n)
                return false;
            samples -= n;
            t.queued += n;
        }
        return true;
    }
};

Mp4Writer::Mp4Writer() : d(std::make_unique<Private>()) {}
Mp4Writer::~Mp4Writer() = default;

int Mp4Writer::writeFailure() const
{
    // FFmpeg gives system errors as AVERROR(errno); its own codes are tags far below.
    const int code = d->writeFailure;
    return code < 0 && code > -4096 ? AVUNERROR(code) : 0;
}

int Mp4Writer::videoFrames() const
{
    return d->frames;
}

bool Mp4Writer::open(const Options &options, QString *error)
{
    av_log_set_level(AV_LOG_ERROR);
    d->options = options;
    const QByteArray path = options.path.toUtf8();
    int rc = avformat_alloc_output_context2(&d->format, nullptr, "mp4", path.constData());
    if (rc < 0 || !d->format)
        return avFail(error, QStringLiteral("mp4 muxer"), rc);
    d->packet = av_packet_alloc();
    d->heldVideo = av_packet_alloc();

    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        return avFail(error, QStringLiteral("no H.264 encoder"));
    d->videoStream = avformat_new_stream(d->format, nullptr);
    d->video = avcodec_alloc_context3(h264);
    AVCodecContext *v = d->video;
    v->width = options.output.width();
    v->height = options.output.height();
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = {1, 1000};
    v->framerate = {30, 1};
    v->gop_size = 30;
    v->bit_rate = videoBitRate(options.output);
    v->color_range = AVCOL_RANGE_MPEG;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_IEC61966_2_1;
    v->thread_count = options.threads;
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "preset", options.preset.toUtf8().constData(), 0);
    av_dict_set(&opts, "profile", "high", 0);
    // The 8×8 transform keeps the stream in the High profile also with the fastest presets.
    av_dict_set(&opts, "x264-params", "8x8dct=1", 0);
    rc = avcodec_open2(v, h264, &opts);
    av_dict_free(&opts);
    if (rc < 0)
        return avFail(error, QStringLiteral("H.264 encoder"), rc);
    avcodec_parameters_from_context(d->videoStream->codecpar, v);
    d->videoStream->time_base = v->time_base;

    const int extraW = options.source.width() - options.output.width();
    const int extraH = options.source.height() - options.output.height();
    d->crop = extraW >= 0 && extraW <= 1 && extraH >= 0 && extraH <= 1;
    const QSize from = d->crop ? options.output : options.source;
    d->sws = sws_getContext(from.width(), from.height(), AV_PIX_FMT_BGRA, v->width, v->height,
                            AV_PIX_FMT_YUV420P, d->crop ? SWS_POINT : SWS_BILINEAR, nullptr,
                            nullptr, nullptr);
    if (!d->sws)
        return avFail(error, QStringLiteral("colour conversion"));
    sws_setColorspaceDetails(d->sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    d->frame = av_frame_alloc();
    d->frame->format = v->pix_fmt;
    d->frame->width = v->width;
    d->frame->height = v->height;
    rc = av_frame_get_buffer(d->frame, 0);
    if (rc < 0)
        return avFail(error, QStringLiteral("video frame"), rc);

    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    for (int sourceChannels : options.audio) {
        if (!aac)
            return avFail(error, QStringLiteral("no AAC encoder"));
        AudioTrack t;
        t.channels = aacChannels(sourceChannels);
        t.stream = avformat_new_stream(d->format, nullptr);
        t.codec = avcodec_alloc_context3(aac);
        t.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        t.codec->sample_rate = audioRate;
        av_channel_layout_default(&t.codec->ch_layout, t.channels);
        t.codec->bit_rate = aacBitRate(t.channels);
        t.codec->time_base = {1, audioRate};
        if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
            t.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(t.codec, aac, nullptr);
        if (rc < 0) {
            d->audio.push_back(t);
            return avFail(error, QStringLiteral("AAC encoder"), rc);
        }
        avcodec_parameters_from_context(t.stream->codecpar, t.codec);
        t.stream->time_base = t.codec->time_base;
        AVChannelLayout in{};
        av_channel_layout_default(&in, t.channels);
        swr_alloc_set_opts2(&t.swr, &t.codec->ch_layout, AV_SAMPLE_FMT_FLTP, audioRate, &in,
                            AV_SAMPLE_FMT_S16, audioRate, 0, nullptr);
        t.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, t.channels, audioRate);
        t.frame = av_frame_alloc();
        d->audio.push_back(t);
        if (!t.swr || swr_init(t.swr) < 0 || !t.fifo)
            return avFail(error, QStringLiteral("audio conversion"));
    }

    rc = avio_open(&d->format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        d->writeFailure = rc;
        return avFail(error, options.path, rc);
    }
    d->ioOpen = true;
    // A fragment at every key frame (and at least every second, also while the picture stands
    // still) behind an empty index: whatever reached the disk stays playable when the
    // program is killed or the machine goes down.
    AVDictionary *muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set(&muxOptions, "frag_duration", "1000000", 0);
    // Each fragment goes to the file as soon as it is complete, not when a buffer fills.
    d->format->flush_packets = 1;
    rc = avformat_write_header(d->format, &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0) {
        d->writeFailure = rc;
        return avFail(error, QStringLiteral("mp4 header"), rc);
    }
    avio_flush(d->format->pb);
    d->headerWritten = true;
    return true;
}

bool Mp4Writer::addVideo(const QImage &image, std::int64_t timeUs, QString *error)
{
    if (!d->headerWritten)
        return avFail(error, QStringLiteral("not open"));
    if (image.size() != d->options.source || image.depth() != 32)
        return avFail(error, QStringLiteral("frame of the wrong size"));
    int rc = av_frame_make_writable(d->frame);
    if (rc < 0)
        return avFail(error, QStringLiteral("video frame"), rc);
    const uint8_t *src[1] = {image.constBits()};
    const int stride[1] = {int(image.bytesPerLine())};
    const int rows = d->crop ? d->options.output.height() : image.height();
    sws_scale(d->sws, src, stride, 0, rows, d->frame->data, d->frame->linesize);
    d->frame->pts = d->nextPts(timeUs);
    ++d->frames;
    return d->encode(d->video, d->videoStream, d->frame, error);
}

bool Mp4Writer::repeatVideo(std::int64_t timeUs, QString *error)
{
    if (!d->headerWritten || d->frames == 0)
        return avFail(error, QStringLiteral("no frame to repeat"));
    // The converted picture is still in the frame (the encoder keeps its own reference).
    int rc = av_frame_make_writable(d->frame);
    if (rc < 0)
        return avFail(error, QStringLiteral("video frame"), rc);
    d->frame->pts = d->nextPts(timeUs);
    ++d->frames;
    return d->encode(d->video, d->videoStream, d->frame, error);
}

bool Mp4Writer::addAudio(int track, const std::int16_t *samples, int frames, std::int64_t timeUs,
                         QString *error)
{
    if (!d->headerWritten || track < 0 || track >= int(d->audio.size()))
        return avFail(error, QStringLiteral("no such audio track"));
    AudioTrack &t = d->audio[std::size_t(track)];
    // A fragmented file has no edit list to hide the encoder's priming samples, so players
    // play them first: the samples are placed that much earlier to be heard on time.
    std::int64_t at = timeUs * audioRate / 1000000 - t.codec->initial_padding;
    // Samples taken before the file's start are cut off, from every block that still holds
    // some, so that the first sample written is the one taken at the start.
    int skip = 0;
    if (at < 0) {
        if (at + frames <= 0)
            return true;
        skip = int(-at);
        at = 0;
    }
    if (!t.started) {
        t.started = true;
        // A late first block is preceded by silence.
        if (at > 0 && !d->pushSilence(t, at))
            return avFail(error, QStringLiteral("audio buffer"));
    } else if (at > t.queued + audioRate / 5) {
        // The server dropped a stretch (an overrun): keep the tracks in step with silence.
        if (!d->pushSilence(t, at - t.queued))
            return avFail(error, QStringLiteral("audio buffer"));
    }
    if (skip >= frames)
        return true;
    std::vector<float> planar(std::size_t(frames - skip) * std::size_t(t.channels));
    std::vector<uint8_t *> out(std::size_t(t.channels));
    for (int c = 0; c < t.channels; ++c)
        out[std::size_t(c)] = reinterpret_cast<uint8_t *>(
            planar.data() + std::size_t(c) * std::size_t(frames - skip));
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(samples + skip * t.channels)};
    const int converted = swr_convert(t.swr, out.data(), frames - skip, in, frames - skip);
    if (converted < 0)
        return avFail(error, QStringLiteral("audio conversion"), converted);
    if (av_audio_fifo_write(t.fifo, reinterpret_cast<void **>(out.data()), converted) < converted)
        return avFail(error, QStringLiteral("audio buffer"));
    t.queued += converted;
    return d->drainAudio(t, false, error);
}

bool Mp4Writer::finish(std::int64_t endUs, QString *error)
{
    if (!d->headerWritten)
        return avFail(error, QStringLiteral("not open"));
    if (!d->encode(d->video, d->videoStream, nullptr, error) ||
        !d->writeLastVideo(endUs / 1000, error))
        return false;
    for (AudioTrack &t : d->audio) {
        // Audio that started late or stopped early still lasts as long as the picture.
        const std::int64_t end = endUs * audioRate / 1000000 - t.codec->initial_padding;
        if (t.queued < end && !d->pushSilence(t, end - t.queued))
            return avFail(error, QStringLiteral("audio buffer"));
        if (!d->drainAudio(t, true, error) || !d->encode(t.codec, t.stream, nullptr, error))
            return false;
    }
    int rc = av_write_trailer(d->format);
    if (rc < 0) {
        d->writeFailure = rc;
        return avFail(error, QStringLiteral("mp4 trailer"), rc);
    }
    rc = avio_closep(&d->format->pb);
    d->ioOpen = false;
    if (rc < 0) {
        d->writeFailure = rc;
        return avFail(error, d->options.path, rc);
    }
    d->headerWritten = false;
    // The fragments become one plain file with its index in front; should that fail (a
    // full disk), the fragmented file is complete and playable as it is.
    const QString plain = d->options.path + QStringLiteral(".plain");
    QString why;
    if (!remuxVideo(d->options.path, plain, &why) || !replaceFile(plain, d->options.path, &why))
        QFile::remove(plain);
    return true;
}

void Mp4Writer::close()
{
    if (d->ioOpen)
        avio_closep(&d->format->pb);
    d->ioOpen = false;
    d->headerWritten = false;
}

} // namespace vistrel::record

/*
 * Reads, cuts, remuxes and mixes down recordings with FFmpeg. FrameReader decodes forwards and
 * holds one picture in hand and one ahead, which is how it knows which one is on show at a given
 * time. Trimming and remuxing share copyRange(), which moves compressed packets without decoding
 * them; mixDownAudio() copies the picture the same way but decodes, sums and re-encodes the sound.
 * Both write through Output, whose calls must come in the order create(), copyOf() or other new
 * streams, start(), packets, finish(). A return before finish() succeeds leaves no output file
 * behind.
 */
#include "record/VideoFile.h"

#include "platform/AudioCapture.h"
#include "record/AvErrors.h"
#include "record/MediaInput.h"
#include "record/RecordRules.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace vistrel::record {

namespace {

// An output file, removed again unless finished.
struct Output {
    AVFormatContext *format = nullptr;
    QString path;
    // True while format->pb is a file opened by start() that still has to be closed.
    bool open = false;
    // Set as the last step of finish(); until then the destructor deletes the file at `path`.
    bool done = false;
    ~Output()
    {
        // The file is closed before the context is freed, because pb is a field of the context.
        if (format) {
            if (open)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
        if (!done && !path.isEmpty())
            QFile::remove(path);
    }
    bool create(const QString &p, QString *error)
    {
        path = p;
        const QByteArray bytes = p.toUtf8();
        // The container is named outright, so the extension of the path does not decide it.
        const int rc = avformat_alloc_output_context2(&format, nullptr, "mp4", bytes.constData());
        if (rc < 0 || !format)
            return avFail(error, QStringLiteral("mp4 muxer"), rc);
        return true;
    }
    bool start(QString *error)
    {
        const QByteArray bytes = path.toUtf8();
        int rc = avio_open(&format->pb, bytes.constData(), AVIO_FLAG_WRITE);
        if (rc < 0)
            return avFail(error, path, rc);
        open = true;
        // The index in front: players and other programs can start before the whole file
        // has been read.
        AVDictionary *options = nullptr;
        av_dict_set(&options, "movflags", "faststart", 0);
        rc = avformat_write_header(format, &options);
        // avformat_write_header() leaves the options it did not use in the dictionary, so it has
        // to be freed on success and on failure.
        av_dict_free(&options);
        if (rc < 0)
            return avFail(error, QStringLiteral("mp4 header"), rc);
        return true;
    }
    bool finish(QString *error)
    {
        // The trailer needs the file still open: the index is written here, and with faststart the
        // data is moved to make room for it in front.
        int rc = av_write_trailer(format);
        if (rc < 0)
            return avFail(error, QStringLiteral("mp4 trailer"), rc);
        // Closing flushes what is still buffered, so a full disk may show up only now; that is why
        // its result counts too. The pointer is cleared even on failure, hence `open` is reset
        // before the check.
        rc = avio_closep(&format->pb);
        open = false;
        if (rc < 0)
            return avFail(error, path, rc);
        done = true;
        return true;
    }
    AVStream *copyOf(const AVStream *in)
    {
        AVStream *out = avformat_new_stream(format, nullptr);
        if (!out)
            return nullptr;
        avcodec_parameters_copy(out->codecpar, in->codecpar);
        // The tag belongs to the input's container and may not be valid in MP4; zero lets the
        // muxer choose its own.
        out->codecpar->codec_tag = 0;
        // Only a wish: the muxer may pick another time base when the header is written, so packets
        // are rescaled to the stream's value after start().
        out->time_base = in->time_base;
        return out;
    }
};

} // namespace

std::optional<VideoFacts> probeVideo(const QString &path, QString *error)
{
    MediaInput in;
    if (!in.open(path, error))
        return std::nullopt;
    VideoFacts facts;
    // Everything here comes from the container and the stream parameters; no picture is decoded by
    // this function.
    facts.seconds = in.seconds();
    for (unsigned i = 0; i < in.format->nb_streams; ++i) {
        const AVCodecParameters *p = in.format->streams[i]->codecpar;
        // The first video stream with a usable size decides; later ones do not replace it.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && facts.size.isEmpty())
            facts.size = QSize(p->width, p->height);
        if (p->codec_type == AVMEDIA_TYPE_AUDIO)
            ++facts.audioTracks;
    }
    return facts;
}

// The decoding state behind FrameReader. Frames move from `decoded` to `pending` to `current` by
// handing over references, so no pixels are copied on the way.
struct FrameReader::Private {
    MediaInput in;
    int stream = -1;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *decoded = av_frame_alloc();
    AVFrame *current = av_frame_alloc(); // shown at the last requested time
    AVFrame *pending = av_frame_alloc(); // the next one, if decoded already
    bool hasCurrent = false;
    bool hasPending = false;
    // Kept between calls for decodeNextFrame(); once it is set, frameAt() no longer asks for
    // frames.
    bool ended = false;
    double timeBase = 0;
    QSize output;
    Scaling scaling = Scaling::Bicubic;
    double tolerance = 0.05;
    SwsContext *sws = nullptr;

    ~Private()
    {
        // This body runs before the members are destroyed, so the decoder goes while the input is
        // still open.
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&decoded);
        av_frame_free(&current);
        av_frame_free(&pending);
        sws_freeContext(sws);
    }

    // Decodes the next frame into `pending`; false at the end.
    bool next()
    {
        if (!decodeNextFrame(in.format, {stream, codec}, packet, decoded, &ended)) {
            hasPending = false;
            return false;
        }
        // av_frame_move_ref() overwrites its target without releasing it, so the old reference has
        // to be dropped first or its buffers leak.
        av_frame_unref(pending);
        av_frame_move_ref(pending, decoded);
        hasPending = true;
        return true;
    }

    // Seconds since the stream's own start, so a file whose timestamps begin late still starts at
    // 0. With a time base of 1/90000 and a start of 9000, timestamp 99000 gives 1.0 s. A frame
    // without any timestamp counts as 0.
    double timeOf(const AVFrame *f) const
    {
        const int64_t ts =
            f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        const AVStream *s = in.format->streams[stream];
        const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        return ts == AV_NOPTS_VALUE ? 0 : double(ts - start) * timeBase;
    }
};

FrameReader::FrameReader() : d(std::make_unique<Private>()) {}
FrameReader::~FrameReader() = default;

bool FrameReader::open(const QString &path, QString *error)
{
    if (!d->in.open(path, error))
        return false;
    StreamDecoding decoding;
    const bool opened = openBestStream(d->in.format, AVMEDIA_TYPE_VIDEO, 0, &decoding, error);
    // Taken over before the result is checked, so that a context handed back by a failed opening
    // is still freed with Private.
    d->stream = decoding.stream;
    d->codec = decoding.codec;
    if (!opened)
        return false;
    d->timeBase = av_q2d(d->in.format->streams[d->stream]->time_base);
    // Pictures come out unscaled until setOutputSize() is called.
    d->output = size();
    return true;
}

QSize FrameReader::size() const
{
    return d->codec ? QSize(d->codec->width, d->codec->height) : QSize();
}

double FrameReader::seconds() const
{
    if (!d->in.format || d->stream < 0)
        return 0;
    // The picture's own length: the audio may run a few milliseconds longer.
    const AVStream *s = d->in.format->streams[d->stream];
    // A duration of 270000 at 1/90000 gives 3 s. Without one, the length of the whole file has to
    // do.
    if (s->duration > 0)
        return double(s->duration) * av_q2d(s->time_base);
    return d->in.seconds();
}

void FrameReader::setOutputSize(QSize size)
{
    d->output = size;
}

void FrameReader::setScaling(Scaling scaling)
{
    d->scaling = scaling;
}

void FrameReader::setTolerance(double seconds)
{
    d->tolerance = seconds;
}

QImage FrameReader::frameAt(double t)
{
    if (!d->codec)
        return {};
    // Primes the look-ahead on the first call. Later calls find the frame that the previous one
    // decoded but did not yet show.
    if (!d->hasPending && !d->ended)
        d->next();
    // Frames starting within the tolerance after t count as shown at t.
    while (d->hasPending && d->timeOf(d->pending) <= t + d->tolerance) {
        // With frames at 0, 0.1 and 0.2 s and a tolerance of 0.05, t = 0.12 stops at the frame of
        // 0.1 because 0.2 is past 0.17; t = 0.16 takes 0.2, which is within 0.21. After the last
        // frame next() clears hasPending, so that frame stays current for later times.
        av_frame_unref(d->current);
        av_frame_move_ref(d->current, d->pending);
        d->hasCurrent = true;
        d->next();
    }
    if (!d->hasCurrent)
        return {};
    const AVFrame *f = d->current;
    // Returns the same context while nothing has changed and replaces it otherwise, so a new
    // output size or a change of format in mid-stream needs no handling elsewhere. The old pointer
    // must not be used after the call.
    d->sws = sws_getCachedContext(d->sws, f->width, f->height, AVPixelFormat(f->format),
                                  d->output.width(), d->output.height(), AV_PIX_FMT_RGBA,
                                  d->scaling == Scaling::Lanczos ? SWS_LANCZOS : SWS_BICUBIC,
                                  nullptr, nullptr, nullptr);
    if (!d->sws)
        return {};
    const int *coefficients =
        sws_getCoefficients(f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    // The source range follows the frame's tag, the RGB side is full range. The last three values
    // are neutral: brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(d->sws, coefficients, f->color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // swscale's vector code may write a little past the last row: give it room.
    QImage padded(d->output.width(), d->output.height() + 2, QImage::Format_RGBA8888);
    uint8_t *dst[1] = {padded.bits()};
    const int stride[1] = {int(padded.bytesPerLine())};
    sws_scale(d->sws, f->data, f->linesize, 0, f->height, dst, stride);
    // Cuts the spare rows off again: for 1080 rows, 1082 are allocated and the first 1080
    // returned.
    return padded.copy(0, 0, d->output.width(), d->output.height());
}

namespace {

// The range [start, end) seconds of `input` into `output`, packets as they are, with at most
// `audioTracks` audio tracks (all when negative).
bool copyRange(const QString &input, const QString &output, double start, double end,
               int audioTracks, QString *error)
{
    MediaInput in;
    if (!in.open(input, error))
        return false;
    Output out;
    if (!out.create(output, error))
        return false;
    const int video = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return avFail(error, QStringLiteral("no video"));
    // Indexed by input stream; a null entry means that the stream's packets are dropped.
    std::vector<AVStream *> map(in.format->nb_streams, nullptr);
    int audio = 0;
    for (unsigned i = 0; i < in.format->nb_streams; ++i) {
        const AVMediaType type = in.format->streams[i]->codecpar->codec_type;
        // The counter moves only when there is a limit. With a limit of 1 the first track compares
        // 0 >= 1 and stays, the second 1 >= 1 and is skipped; a limit of 0 drops them all.
        if (type == AVMEDIA_TYPE_AUDIO && audioTracks >= 0 && audio++ >= audioTracks)
            continue;
        if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
            map[i] = out.copyOf(in.format->streams[i]);
    }
    if (!out.start(error))
        return false;
    // Start at the key frame before the range; the frames before its start are kept for
    // decoding only: their negative times make the muxer hide them behind an edit list.
    const AVStream *vs = in.format->streams[video];
    // Seconds into the stream's units: 2.5 s at 1/90000 is 225000.
    const int64_t startTs = int64_t(start / av_q2d(vs->time_base));
    if (start > 0)
        av_seek_frame(in.format, video, startTs, AVSEEK_FLAG_BACKWARD);
    AVPacket *packet = av_packet_alloc();
    // The last video packet read so far: it is written when the next one comes, or at the
    // end with a length if it has none (a fragmented file tells no sample's length).
    AVPacket *held = av_packet_alloc();
    bool holding = false;
    bool ok = true;
    while (av_read_frame(in.format, packet) >= 0) {
        AVStream *target = map[std::size_t(packet->stream_index)];
        const AVStream *source = in.format->streams[packet->stream_index];
        const double tb = av_q2d(source->time_base);
        // Input time in seconds, by presentation and not by decoding order. A packet without a
        // timestamp counts as 0.
        const double t = packet->pts != AV_NOPTS_VALUE ? packet->pts * tb : 0;
        const bool isVideo = packet->stream_index == video;
        // Packets past the end are skipped instead of ending the loop, because reordered pictures
        // and other streams may still bring packets that belong to the range. For a range from 2.5
        // s with a key frame at 2.0 s, the picture at 2.0 is kept and sound at 2.4 is dropped.
        if (!target || t >= end || (!isVideo && t < start)) {
            av_packet_unref(packet);
            continue;
        }
        // The same number of seconds in each stream's own units, which keeps sound and picture
        // together: 2.5 s is 225000 at 1/90000 and 120000 at 1/48000. The key frame at 2.0 s then
        // lands at 180000 - 225000 = -45000, half a second before zero.
        const int64_t shift = int64_t(start / tb);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        av_packet_rescale_ts(packet, source->time_base, target->time_base);
        packet->stream_index = target->index;
        // The byte position refers to the input file and means nothing in the output, so it is
        // marked unknown.
        packet->pos = -1;
        if (isVideo) {
            // After the swap `held` has the new packet and `packet` the one before it, which is
            // written below. On the first video packet that is still the empty one, so there is
            // nothing to write yet. Sound skips this and is written at once; the interleaving
            // writer puts the streams back in order.
            std::swap(*held, *packet);
            if (!std::exchange(holding, true))
                continue;
        }
        const int rc = av_interleaved_write_frame(out.format, packet);
        av_packet_unref(packet);
        if (rc < 0) {
            ok = avFail(error, QStringLiteral("write"), rc);
            break;
        }
    }
    if (ok && holding) {
        // The last picture lasts until the range or the stream ends.
        double stop = end;
        if (vs->duration > 0) {
            // The stream's end on the input's clock, as `end` is; the range start is taken off
            // below.
            const int64_t first = vs->start_time != AV_NOPTS_VALUE ? vs->start_time : 0;
            stop = std::min(stop, double(first + vs->duration) * av_q2d(vs->time_base));
        }
        const AVRational tb = out.format->streams[held->stream_index]->time_base;
        // A length the packet already has is left alone. With an open end and no stream duration
        // `stop` is infinite, and no length can be derived.
        if (held->duration <= 0 && held->pts != AV_NOPTS_VALUE && std::isfinite(stop)) {
            // For a range from 2.5 s to 5.0 s at 1/90000 this is 225000; a last picture at 222000
            // then lasts 3000 units, a thirtieth of a second.
            const int64_t until = int64_t(std::llround((stop - start) / av_q2d(tb)));
            if (until > held->pts)
                held->duration = until - held->pts;
        }
        const int rc = av_interleaved_write_frame(out.format, held);
        if (rc < 0)
            ok = avFail(error, QStringLiteral("write"), rc);
    }
    av_packet_free(&held);
    av_packet_free(&packet);
    // After a failed write finish() is not called, so Output removes the partial file.
    return ok && out.finish(error);
}

} // namespace

bool trimVideo(const QString &input, const QString &output, double start, double end,
               QString *error)
{
    return copyRange(input, output, start, end, -1, error);
}

bool remuxVideo(const QString &input, const QString &output, QString *error, int audioTracks)
{
    // From 0 to infinity nothing is sought, shifted or cut off at the end, so what remains is the
    // change of container and the choice of audio tracks.
    return copyRange(input, output, 0, std::numeric_limits<double>::infinity(), audioTracks, error);
}

namespace {

// One input audio track on its way into the mix: `codec` decodes it, `swr` converts it to the
// common format, and `fifo` keeps the samples until the other tracks have as many.
struct AudioDecoder {
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVAudioFifo *fifo = nullptr;
    ~AudioDecoder()
    {
        avcodec_free_context(&codec);
        swr_free(&swr);
        if (fifo)
            av_audio_fifo_free(fifo);
    }
};

} // namespace

bool mixDownAudio(const QString &input, const QString &output, QString *error)
{
    MediaInput in;
    if (!in.open(input, error))
        return false;
    Output out;
    if (!out.create(output, error))
        return false;
    // Two tables indexed by input stream: video has an entry in `map`, audio in `decoders`, and
    // other streams have neither and are ignored.
    std::vector<AVStream *> map(in.format->nb_streams, nullptr);
    std::vector<std::unique_ptr<AudioDecoder>> decoders(in.format->nb_streams);
    int channels = 1;
    for (unsigned i = 0; i < in.format->nb_streams; ++i) {
        const AVStream *s = in.format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            map[i] = out.copyOf(s);
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            const AVCodec *codec = avcodec_find_decoder(s->codecpar->codec_id);
            if (!codec)
                return avFail(error, QStringLiteral("no audio decoder"));
            auto dec = std::make_unique<AudioDecoder>();
            dec->codec = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(dec->codec, s->codecpar);
            const int rc = avcodec_open2(dec->codec, codec, nullptr);
            if (rc < 0)
                return avFail(error, QStringLiteral("audio decoder"), rc);
            // The mix takes the largest channel count that aacChannels() gives for any track. It
            // is final only after this loop, which is why the converters are set up in a second
            // one.
            channels = std::max(channels, aacChannels(s->codecpar->ch_layout.nb_channels));
            decoders[i] = std::move(dec);
        }
    }
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    for (auto &dec : decoders) {
        if (!dec)
            continue;
        // Every track is brought to the same rate, layout and planar float format, so that samples
        // can be added one to one. The source side is read from the opened decoder.
        swr_alloc_set_opts2(&dec->swr, &layout, AV_SAMPLE_FMT_FLTP, AudioCapture::sampleRate,
                            &dec->codec->ch_layout, dec->codec->sample_fmt, dec->codec->sample_rate,
                            0, nullptr);
        if (!dec->swr || swr_init(dec->swr) < 0)
            return avFail(error, QStringLiteral("audio conversion"));
        // Room for one second to begin with; the queue grows by itself when more is written.
        dec->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, AudioCapture::sampleRate);
    }
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext *enc = avcodec_alloc_context3(aac);
    // Frees the encoder on the early returns below as well as at the end.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> encHolder(
        enc, [](AVCodecContext *c) { avcodec_free_context(&c); });
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = AudioCapture::sampleRate;
    av_channel_layout_copy(&enc->ch_layout, &layout);
    enc->bit_rate = aacBitRate(channels);
    // One tick per sample, so timestamps are plain sample counts.
    enc->time_base = {1, AudioCapture::sampleRate};
    // Asks for the codec setup in the file header instead of in the stream, as MP4 needs it. It
    // has an effect only if set before the encoder is opened.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(enc, aac, nullptr);
    if (rc < 0)
        return avFail(error, QStringLiteral("AAC encoder"), rc);
    AVStream *audioOut = avformat_new_stream(out.format, nullptr);
    // Must follow avcodec_open2(), which produces the setup data copied here.
    avcodec_parameters_from_context(audioOut->codecpar, enc);
    audioOut->time_base = enc->time_base;
    if (!out.start(error))
        return false;

    AVPacket *packet = av_packet_alloc();
    AVPacket *encoded = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    AVFrame *mixed = av_frame_alloc();
    // Samples per channel sent to the encoder so far, which is also the timestamp of the next
    // block.
    int64_t written = 0;
    bool ok = true;
    // Empties the encoder into the file. Needing more input and being fully drained are both
    // normal ends; other errors stop the mixdown.
    auto writeEncoded = [&]() {
        for (;;) {
            const int r = avcodec_receive_packet(enc, encoded);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return avFail(error, QStringLiteral("AAC encoder"), r);
            av_packet_rescale_ts(encoded, enc->time_base, audioOut->time_base);
            encoded->stream_index = audioOut->index;
            if (av_interleaved_write_frame(out.format, encoded) < 0)
                return avFail(error, QStringLiteral("write"));
        }
    };
    // Mixes blocks while every track has one (or, at the end, whatever is left, the
    // shorter tracks padded with silence).
    auto mix = [&](bool atEnd) {
        const int size = enc->frame_size > 0 ? enc->frame_size : 1024;
        for (;;) {
            int most = 0;
            int least = INT32_MAX;
            for (auto &dec : decoders) {
                if (!dec)
                    continue;
                most = std::max(most, av_audio_fifo_size(dec->fifo));
                least = std::min(least, av_audio_fifo_size(dec->fifo));
            }
            // With queues of 3000 and 1500 samples and blocks of 1024, one block is taken and 1976
            // and 476 remain, too few in the second track for another. At the end the longest
            // queue decides: blocks of 1024 and 952 follow, then 0 stops the loop.
            const int n = atEnd ? std::min(size, most) : (least >= size ? size : 0);
            if (n <= 0)
                return true;
            av_frame_unref(mixed);
            mixed->nb_samples = n;
            mixed->format = AV_SAMPLE_FMT_FLTP;
            mixed->sample_rate = AudioCapture::sampleRate;
            av_channel_layout_copy(&mixed->ch_layout, &layout);
            if (av_frame_get_buffer(mixed, 0) < 0)
                return avFail(error, QStringLiteral("audio frame"));
            // The new buffer has undefined contents, and the tracks are added onto it, so it has
            // to start as silence.
            for (int c = 0; c < channels; ++c)
                std::fill_n(reinterpret_cast<float *>(mixed->data[c]), n, 0.f);
            std::vector<float> part(std::size_t(n) * std::size_t(channels));
            std::vector<void *> planes(static_cast<std::size_t>(channels));
            for (int c = 0; c < channels; ++c)
                planes[std::size_t(c)] = part.data() + std::size_t(c) * std::size_t(n);
            for (auto &dec : decoders) {
                if (!dec)
                    continue;
                // Cleared for each track: a queue with fewer than n samples fills only the front
                // of `part`, and the rest would otherwise repeat the previous track's sound.
                std::fill(part.begin(), part.end(), 0.f);
                av_audio_fifo_read(dec->fifo, planes.data(), n);
                for (int c = 0; c < channels; ++c) {
                    auto *dst = reinterpret_cast<float *>(mixed->data[c]);
                    const float *src = part.data() + std::size_t(c) * std::size_t(n);
                    for (int i = 0; i < n; ++i)
                        dst[i] += src[i];
                }
            }
            // Limited after all tracks are added, not in between: 0.7 + 0.6 - 0.5 comes out as
            // 0.8, while a sum left at 1.3 is cut to 1.
            for (int c = 0; c < channels; ++c) {
                auto *dst = reinterpret_cast<float *>(mixed->data[c]);
                for (int i = 0; i < n; ++i)
                    dst[i] = std::clamp(dst[i], -1.f, 1.f);
            }
            mixed->pts = written;
            written += n;
            // The encoder is emptied after each block, so it has room for the next one.
            if (avcodec_send_frame(enc, mixed) < 0 || !writeEncoded())
                return false;
        }
    };
    // Queues the sound of one packet; a null packet makes the decoder give up the frames it still
    // holds. A packet that the decoder rejects adds no samples and does not end the mixdown.
    auto decodeInto = [&](AudioDecoder &dec, AVPacket *p) {
        if (avcodec_send_packet(dec.codec, p) < 0)
            return true;
        while (avcodec_receive_frame(dec.codec, frame) == 0) {
            // An upper bound that includes samples the converter holds back, so the buffer is
            // large enough; `got` is the real count. At least one sample is allocated so that the
            // plane pointers stay valid.
            const int outSamples = swr_get_out_samples(dec.swr, frame->nb_samples);
            std::vector<float> buffer(std::size_t(std::max(outSamples, 1)) * std::size_t(channels));
            std::vector<uint8_t *> planes(static_cast<std::size_t>(channels));
            for (int c = 0; c < channels; ++c)
                planes[std::size_t(c)] = reinterpret_cast<uint8_t *>(
                    buffer.data() + std::size_t(c) * std::size_t(std::max(outSamples, 1)));
            const int got =
                swr_convert(dec.swr, planes.data(), outSamples,
                            const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
            if (got > 0)
                av_audio_fifo_write(dec.fifo, reinterpret_cast<void **>(planes.data()), got);
            av_frame_unref(frame);
        }
        return true;
    };
    while (ok && av_read_frame(in.format, packet) >= 0) {
        const auto index = std::size_t(packet->stream_index);
        if (map[index]) {
            // Pictures keep their original times; only the unit changes to the one the muxer
            // chose.
            av_packet_rescale_ts(packet, in.format->streams[index]->time_base,
                                 map[index]->time_base);
            packet->stream_index = map[index]->index;
            packet->pos = -1;
            if (av_interleaved_write_frame(out.format, packet) < 0)
                ok = avFail(error, QStringLiteral("write"));
        } else if (decoders[index]) {
            decodeInto(*decoders[index], packet);
            // Mixing after each audio packet writes sound out as soon as all tracks have a block,
            // which keeps the queues short while the tracks advance together.
            ok = mix(false);
        }
        // Needed for audio and ignored packets; one that was written has already been emptied by
        // the muxer.
        av_packet_unref(packet);
    }
    // Decoders may hold back their last frames, so they are drained before the final mix, or the
    // end of the sound would be missing.
    for (auto &dec : decoders) {
        if (dec)
            decodeInto(*dec, nullptr);
    }
    ok = ok && mix(true);
    // A null frame tells the encoder that no more input comes, and writeEncoded() then collects
    // its remaining packets. This has to precede finish(), which writes the trailer.
    if (ok && avcodec_send_frame(enc, nullptr) >= 0)
        ok = writeEncoded();
    av_packet_free(&packet);
    av_packet_free(&encoded);
    av_frame_free(&frame);
    av_frame_free(&mixed);
    av_channel_layout_uninit(&layout);
    return ok && out.finish(error);
}

} // namespace vistrel::record

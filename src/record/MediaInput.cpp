/*
 * Opens media files with FFmpeg and pulls decoded frames out of one chosen stream. A MediaInput
 * has to be open before openBestStream can pick a stream; the StreamDecoding it fills then tells
 * decodeNextFrame which packets to feed to which decoder.
 */
#include "record/MediaInput.h"

#include "record/AvErrors.h"

namespace vistrel::record {

MediaInput::~MediaInput()
{
    avformat_close_input(&format);
}

bool MediaInput::open(const QString &path, QString *error)
{
    const QByteArray p = path.toUtf8();
    int rc = avformat_open_input(&format, p.constData(), nullptr, nullptr);
    if (rc < 0)
        return avFail(error, path, rc);
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0)
        return avFail(error, path, rc);
    return true;
}

double MediaInput::seconds() const
{
    // An unknown duration is AV_NOPTS_VALUE, which is negative, so it gives 0 too; 2500000 gives
    // 2.5.
    if (format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    return 0;
}

bool openBestStream(AVFormatContext *format, AVMediaType type, int threads,
                    StreamDecoding *decoding, QString *error)
{
    const AVCodec *decoder = nullptr;
    decoding->stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (decoding->stream < 0 || !decoder)
        return avFail(error, type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("no video")
                                                        : QStringLiteral("no audio"));
    const AVStream *s = format->streams[decoding->stream];
    // From here on the caller has a context to free, also when opening the decoder fails below.
    decoding->codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(decoding->codec, s->codecpar);
    decoding->codec->thread_count = threads;
    const int rc = avcodec_open2(decoding->codec, decoder, nullptr);
    if (rc < 0)
        return avFail(error, QStringLiteral("decoder"), rc);
    return true;
}

bool decodeNextFrame(AVFormatContext *format, const StreamDecoding &decoding, AVPacket *packet,
                     AVFrame *frame, bool *ended)
{
    while (!*ended) {
        // Asked before reading, since one packet can yield several frames.
        int rc = avcodec_receive_frame(decoding.codec, frame);
        if (rc == 0)
            return true;
        if (rc == AVERROR_EOF) {
            *ended = true;
            break;
        }
        // The decoder wants more input; a decoding error also just moves on to the next packet.
        rc = av_read_frame(format, packet);
        if (rc < 0) {
            // The end of the file (or a read error): drain what the decoder still holds.
            avcodec_send_packet(decoding.codec, nullptr);
            // The next rounds hand out the held frames one per call, then AVERROR_EOF sets
            // `*ended`.
            continue;
        }
        if (packet->stream_index == decoding.stream)
            avcodec_send_packet(decoding.codec, packet);
        // Packets of other streams are released here too, or their buffers would leak at the next
        // read.
        av_packet_unref(packet);
    }
    return false;
}

} // namespace vistrel::record

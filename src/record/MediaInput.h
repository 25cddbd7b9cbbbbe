#pragma once

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vistrel::record {

// A media file opened for reading, its streams looked into; closed with the object.
struct MediaInput {
    AVFormatContext *format = nullptr;

    MediaInput() = default;
    ~MediaInput();
    MediaInput(const MediaInput &) = delete;
    MediaInput &operator=(const MediaInput &) = delete;

    bool open(const QString &path, QString *error);
    // The file's length in seconds (0 when it does not say).
    double seconds() const;
};

// The best stream of a kind in an opened file with its decoder opened on `threads` threads
// (0: as many as the decoder likes). On failure the error says "no video" or "no audio"
// (no such stream or no decoder for it) or "decoder: …".
struct StreamDecoding {
    int stream = -1;
    AVCodecContext *codec = nullptr; // freed by the caller (avcodec_free_context)
};
bool openBestStream(AVFormatContext *format, AVMediaType type, int threads,
                    StreamDecoding *decoding, QString *error);

// Decodes the next frame of `stream` into `frame`, reading packets of the file as the decoder
// asks for them (`packet` is scratch); false once the stream has ended, and `*ended` is set.
bool decodeNextFrame(AVFormatContext *format, const StreamDecoding &decoding, AVPacket *packet,
                     AVFrame *frame, bool *ended);

} // namespace vistrel::record

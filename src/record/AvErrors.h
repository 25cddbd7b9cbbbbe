#pragma once

#include <QString>

extern "C" {
#include <libavutil/error.h>
}

namespace vistrel::record {

// FFmpeg's text for an error code.
inline QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Writes "what: FFmpeg's text" (or what alone without a code) into *error; returns false.
inline bool avFail(QString *error, const QString &what, int code = 0)
{
    if (error)
        *error = code ? what + QStringLiteral(": ") + avErrorText(code) : what;
    return false;
}

} // namespace vistrel::record

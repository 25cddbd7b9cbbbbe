#include "ai/AIError.h"

#include <algorithm>

namespace vistrel::GeminiClient {

namespace {

// A service's message is shown in a window: one line of a readable length, whatever the
// service sent.
QString shown(QString message)
{
    if (message.size() <= APIError::maxMessageLength && !message.contains(QLatin1Char('\n')))
        return message;
    qsizetype end = std::min<qsizetype>(message.size(), APIError::maxMessageLength * 4);
    message = message.left(end).simplified();
    if (message.size() <= APIError::maxMessageLength)
        return message;
    end = APIError::maxMessageLength;
    if (message.at(end - 1).isHighSurrogate())
        --end;
    return message.left(end) + QStringLiteral("…");
}

} // namespace

APIError::APIError(QString message, Kind kind)
    : message_(shown(std::move(message))), kind_(kind), utf8_(message_.toUtf8())
{
}

APIError APIError::cancelled()
{
    return APIError(QString(), Kind::cancelled);
}

} // namespace vistrel::GeminiClient

#include "ai/AIError.h"

#include <algorithm>

namespace vistrel {

namespace {

// A service's message is shown in a window: one line of a readable length, whatever the
// service sent.
QString shown(QString message)
{
    if (message.size() <= AIError::maxMessageLength && !message.contains(QLatin1Char('\n')))
        return message;
    qsizetype end = std::min<qsizetype>(message.size(), AIError::maxMessageLength * 4);
    message = message.left(end).simplified();
    if (message.size() <= AIError::maxMessageLength)
        return message;
    end = AIError::maxMessageLength;
    if (message.at(end - 1).isHighSurrogate())
        --end;
    return message.left(end) + QStringLiteral("…");
}

} // namespace

AIError::AIError(QString message, Kind kind)
    : message_(shown(std::move(message))), kind_(kind), utf8_(message_.toUtf8())
{
}

AIError AIError::cancelled()
{
    return AIError(QString(), Kind::cancelled);
}

} // namespace vistrel

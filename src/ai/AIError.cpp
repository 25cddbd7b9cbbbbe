#include "ai/AIError.h"

namespace vistrel::GeminiClient {

APIError::APIError(QString message, Kind kind)
    : message_(std::move(message)), kind_(kind), utf8_(message_.toUtf8())
{
}

APIError APIError::cancelled()
{
    return APIError(QString(), Kind::cancelled);
}

} // namespace vistrel::GeminiClient

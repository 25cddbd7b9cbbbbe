// Feeds arbitrary bytes to the readers of the AI services' replies: the shared checks, the
// image of an image-generation reply, DashScope's image addresses and Gemini's edit reply.
// The first byte picks the HTTP status.
#include "ai/AIFormats.h"
#include "ai/GeminiClient.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int statuses[] = {200, 201, 204, 299, 300, 400, 401, 413, 429, 500, 503};
    const int status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    using namespace vistrel;
    const AIClient::ReplyCheck check = AIClient::checkReply(status, body);
    if (check.object) {
        AIClient::imageInData(*check.object);
        AIClient::dashScopeImageAddresses(*check.object);
    }
    GeminiClient::readEditReply(status, body);
    AIClient::utf8Prefix(body, 300);
    AIClient::characterPrefix(QString::fromUtf8(body), 200);
    return 0;
}

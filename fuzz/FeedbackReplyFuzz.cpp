// Feeds arbitrary bytes to the reader of the feedback service's replies; the first byte
// picks the HTTP status.
#include "feedback/VistrelFeedback.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int statuses[] = {200, 201, 299, 302, 400, 404, 413, 500, 503};
    const int status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const vistrel::VistrelFeedback::ReplyReading reading =
        vistrel::VistrelFeedback::readReply(status, body);
    if (reading.outcome.failure)
        vistrel::VistrelFeedback::message(*reading.outcome.failure,
                                          vistrel::VistrelFeedback::Lang::en);
    return 0;
}

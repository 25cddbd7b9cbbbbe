/*
 * Reads the monotonic clock in milliseconds and works out an input event's age on it.
 */
#include "platform/InputClock.h"

#include <ctime>

namespace vistrel {

quint64 inputClockNowMs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000;
}

std::optional<qint64> inputEventAgeMs(quint64 timestamp)
{
    if (timestamp == 0)
        return std::nullopt;
    // Compare in 32 bits: the server time wraps there.
    const qint32 age = qint32(quint32(inputClockNowMs()) - quint32(timestamp));
    // Now 5 and timestamp 4294967290 give age 11 across the wrap; a negative age or one over a
    // minute yields nothing.
    if (age < 0 || age > 60000)
        return std::nullopt;
    return age;
}

} // namespace vistrel

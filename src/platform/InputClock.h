#pragma once

#include <QtGlobal>

#include <optional>

namespace vistrel {

// How long ago, in milliseconds, the window system stamped an input event with `timestamp`
// (QInputEvent::timestamp()). On X11 that is the server's time: milliseconds of the
// monotonic clock, wrapping at 2^32. Nothing when the stamp cannot be read that way (a
// synthetic event, a remote server whose clock differs: an age below 0 or over a minute).
std::optional<qint64> inputEventAgeMs(quint64 timestamp);

// The current time in the same clock, for making events in tests.
quint64 inputClockNowMs();

} // namespace vistrel

#pragma once

#include "platform/XConnection.h"

#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

namespace vistrel {

// The presses of every mouse button on the desktop as XInput 2 raw events: they reach the
// root window of a client that asks for them, for every device and whichever client has the
// pointer, and are never consumed by that client. They carry no position. Each source has a
// connection of its own, so its events never mix with anyone else's. Read from one thread at a
// time.
class X11RawButtons {
public:
    // A source on a connection of its own to $DISPLAY; null when there is no X server or it
    // has no XInput 2.
    static std::unique_ptr<X11RawButtons> open();

    // The connection's file descriptor: readable when events may be waiting.
    int fileDescriptor() const;

    // Hands the button number (1 left, 3 right, 4–7 the wheel) of every press that has
    // arrived to `pressed`, without waiting. False once the connection is broken.
    bool drain(const std::function<void(int button)> &pressed);

    // Waits for the server to answer a request: every press it handled before has then
    // arrived. False when it does not answer.
    bool roundTrip();

    // Where the pointer is now, in root window pixels; none when the server does not answer.
    std::optional<QPoint> pointer() const;

private:
    X11RawButtons(std::unique_ptr<XConnection> connection, quint8 opcode);

    std::unique_ptr<XConnection> connection_;
    quint8 opcode_ = 0;
};

} // namespace vistrel

/*
 * Simulates wheel turns by having the XTEST extension press and release the wheel's pointer
 * buttons. shared() hands out a replacement if one is set, else a single instance built on first
 * use, or null without a connection or XTEST.
 */
#include "platform/SyntheticInput.h"

#include "platform/XConnection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <cstdlib>

namespace vistrel {

namespace {

// Core pointer buttons of the wheels: 4 up, 5 down, 6 left, 7 right.
constexpr quint8 kWheelUp = 4;
constexpr quint8 kWheelDown = 5;
constexpr quint8 kWheelLeft = 6;
constexpr quint8 kWheelRight = 7;

// Borrows the connection, which must outlive it.
class X11SyntheticInput final : public SyntheticInput {
public:
    explicit X11SyntheticInput(XConnection *connection) : connection_(connection) {}

    bool scrollWheel(int clicks, bool horizontal) override
    {
        if (clicks == 0)
            return true;
        xcb_connection_t *c = connection_->get();
        if (xcb_connection_has_error(c))
            return false;
        // Positive clicks mean down or right. So scrollWheel(-3, false) sends three press and
        // release pairs of button 4.
        const quint8 button = horizontal ? (clicks > 0 ? kWheelRight : kWheelLeft)
                                         : (clicks > 0 ? kWheelDown : kWheelUp);
        // The events go where the pointer is, exactly as a real wheel's would.
        for (int i = 0; i < std::abs(clicks); ++i) {
            xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        // The fake events are unchecked and only buffered until this flush, so true means that
        // they were sent, not that the server accepted them.
        connection_->flush();
        return true;
    }

private:
    XConnection *connection_;
};

} // namespace

namespace {
// Not owned; atomic so that setShared() and shared() may run on different threads. Null brings
// back the built-in instance.
std::atomic<SyntheticInput *> replacement{nullptr};
} // namespace

void SyntheticInput::setShared(SyntheticInput *input)
{
    replacement = input;
}

SyntheticInput *SyntheticInput::shared()
{
    if (SyntheticInput *replaced = replacement)
        return replaced;
    static SyntheticInput *input = []() -> SyntheticInput * {
        XConnection *connection = XConnection::shared();
        if (!connection || !connection->hasExtension("XTEST"))
            return nullptr;
        return new X11SyntheticInput(connection);
    }();
    return input;
}

} // namespace vistrel

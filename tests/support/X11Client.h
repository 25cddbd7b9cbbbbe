#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace vistrel::test {

// A second X client, standing for another program on the same desktop.
class X11Client {
public:
    X11Client()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~X11Client()
    {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_); // releases its grabs
    }
    X11Client(const X11Client &) = delete;
    X11Client &operator=(const X11Client &) = delete;

    bool connected() const { return !xcb_connection_has_error(connection_); }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
    {
        xcb_key_symbols_free(symbols_); // the map may have changed since the last call
        symbols_ = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    // A key of the keyboard that has no symbols at all; 0 when every key has one.
    xcb_keycode_t unusedKeycode()
    {
        xcb_key_symbols_free(symbols_);
        symbols_ = xcb_key_symbols_alloc(connection_);
        const xcb_setup_t *setup = xcb_get_setup(connection_);
        for (int code = setup->max_keycode; code >= setup->min_keycode; --code) {
            bool empty = true;
            for (int column = 0; column < 4 && empty; ++column)
                empty = xcb_key_symbols_get_keysym(symbols_, xcb_keycode_t(code), column) == 0;
            if (empty)
                return xcb_keycode_t(code);
        }
        return 0;
    }

    // A passive grab on the root window, as a global-shortcut program makes it; false when
    // the server refuses it (another client holds the combination).
    bool grabKey(xcb_keycode_t keycode, uint16_t modifiers)
    {
        xcb_generic_error_t *error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    void ungrabKey(xcb_keycode_t keycode, uint16_t modifiers)
    {
        xcb_ungrab_key(connection_, keycode, root_, modifiers);
        xcb_flush(connection_);
    }

    // The modifier and lock state of the core keyboard.
    uint16_t modifierState()
    {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        const uint16_t mask = reply ? reply->mask & 0xff : 0;
        std::free(reply);
        return mask;
    }

private:
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t *symbols_ = nullptr;
};

// Runs an X tool of the test session (xdotool, xmodmap) and returns its exit code.
inline int runX11Tool(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments);
}

// Named apart from DesktopTools.h's xdotool, which answers whether it succeeded: two inline
// functions of one name and parameters in one test program would be one function.
inline int xdotoolStatus(const QStringList &arguments)
{
    return runX11Tool(QStringLiteral("/usr/bin/xdotool"), arguments);
}

} // namespace vistrel::test

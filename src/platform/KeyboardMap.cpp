/*
 * Maps X key codes to keysyms and keysyms to text, and tells modifier keys apart, keeping no state
 * between calls.
 */
#include "platform/KeyboardMap.h"

#include "platform/XConnection.h"

#include <QChar>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace vistrel {

std::optional<KeyKeysyms> keysymsOfKeycode(quint32 keycode)
{
    XConnection *connection = XConnection::shared();
    // X key codes are 8 bits wide; without this bound the cast below would wrap, turning 294 into
    // 38, another key.
    if (!connection || keycode > 255)
        return std::nullopt;
    // A fresh table each time: the user may have switched the keyboard map meanwhile, and a
    // key press is rare enough for the one round trip it costs.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection->get());
    if (!symbols)
        return std::nullopt;
    const auto code = static_cast<xcb_keycode_t>(keycode);
    KeyKeysyms keysyms;
    keysyms.base = xcb_key_symbols_get_keysym(symbols, code, 0);
    keysyms.shifted = xcb_key_symbols_get_keysym(symbols, code, 1);
    xcb_key_symbols_free(symbols);
    if (keysyms.base == XCB_NO_SYMBOL)
        return std::nullopt;
    // A key without a Shift symbol repeats its base one, so a returned pair never holds
    // XCB_NO_SYMBOL.
    if (keysyms.shifted == XCB_NO_SYMBOL)
        keysyms.shifted = keysyms.base;
    return keysyms;
}

QString keysymText(quint32 keysym)
{
    const char32_t code = xkb_keysym_to_utf32(keysym);
    if (code == 0)
        return {};
    const QString text = QString::fromUcs4(&code, 1);
    // Backspace gets this far as U+0008 and is dropped as a control character; the space bar is
    // dropped as a separator.
    const QChar::Category category = text.at(0).category();
    if (category == QChar::Other_Control || category == QChar::Other_Format ||
        category == QChar::Separator_Space || category == QChar::Other_NotAssigned)
        return {};
    return text;
}

bool isModifierKeysym(quint32 keysym)
{
    // Both ranges are inclusive and rely on the keysyms' numeric order; Mode_switch and Num_Lock
    // lie outside them.
    return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) ||
           (keysym >= XK_ISO_Lock && keysym <= XK_ISO_Level5_Lock) || keysym == XK_Mode_switch ||
           keysym == XK_Num_Lock;
}

} // namespace vistrel

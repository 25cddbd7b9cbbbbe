#pragma once

#include "platform/KeyCombo.h"

#include <QObject>

#include <memory>

namespace vistrel {

// The window system's side of system-wide hotkeys: it reserves key combinations for this
// program and reports their presses. HotKeyCenter keeps the ids and the actions.
class HotKeyGrabber : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HotKeyGrabber() override = default;

    // Reserves the combination under the caller's id. False when the combination cannot be
    // had: another program holds it, this program holds it already, or the key does not exist
    // on this keyboard. A refused combination leaves nothing reserved.
    virtual bool grab(quint32 id, const KeyCombo &combo) = 0;

    // Releases the combination of id; an unknown id does nothing.
    virtual void ungrab(quint32 id) = 0;

Q_SIGNALS:
    // Emitted on the main thread once per physical press.
    void pressed(quint32 id);
    // Emitted for each auto-repeat while the combination is held; the registry ignores it.
    void repeated(quint32 id);
    // Emitted after the combinations were grabbed anew for a changed keyboard mapping.
    void keyboardRemapped();
};

// The X11 grabber on a connection of its own to the display of $DISPLAY; null when no X
// server can be reached.
std::unique_ptr<HotKeyGrabber> createX11HotKeyGrabber();

} // namespace vistrel

#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

// Forward declarations keep X11 headers out of everything outside src/platform/*.cpp.
struct xcb_connection_t;

namespace vistrel {

// One connection to an X server of our own, separate from Qt's, so capture and window
// queries can run on any thread without touching Qt's event reader. xcb connections are
// thread-safe; the atom cache has its own lock. We select no events on it, so the only
// things that queue up are errors of unchecked requests, which drainErrors() discards.
class XConnection {
public:
    // Opens the named display (empty: $DISPLAY). isValid() tells whether it worked.
    explicit XConnection(const QByteArray &displayName = {});
    ~XConnection();
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    // The process-wide connection to $DISPLAY, opened on first use; null when no X server
    // can be reached (a pure Wayland session, the offscreen platform without DISPLAY).
    static XConnection *shared();

    bool isValid() const { return connection_ != nullptr; }
    xcb_connection_t *get() const { return connection_; }
    quint32 root() const { return root_; }
    int screenNumber() const { return screenNumber_; }
    quint8 rootDepth() const { return rootDepth_; }
    quint32 rootVisual() const { return rootVisual_; }
    int rootWidth() const { return rootWidth_; }
    int rootHeight() const { return rootHeight_; }

    // The atom of a name, interned once and cached (0 when the server refuses).
    quint32 atom(const char *name);
    bool hasExtension(const char *name) const;
    // Waits until the server has handled every request sent so far on this connection.
    void roundTrip() const;
    void flush() const;
    // Throws away queued errors of unchecked requests (we never select events).
    void drainErrors() const;

private:
    xcb_connection_t *connection_ = nullptr;
    quint32 root_ = 0;
    int screenNumber_ = 0;
    quint8 rootDepth_ = 0;
    quint32 rootVisual_ = 0;
    int rootWidth_ = 0;
    int rootHeight_ = 0;
    QMutex atomLock_;
    QHash<QByteArray, quint32> atoms_;
};

} // namespace vistrel

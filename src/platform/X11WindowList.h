#pragma once

#include "platform/WindowList.h"

namespace vistrel {

class XConnection;

// The EWMH window list (_NET_CLIENT_LIST_STACKING) with frame extents, window types,
// owner PIDs and opacity; the root window's children when no window manager runs.
class X11WindowList : public WindowList {
public:
    explicit X11WindowList(XConnection *connection);

    QList<PlatformWindow> windowsFrontToBack() override;
    bool allHidden(const QList<quint32> &ids) override;

private:
    QList<quint32> stackingBottomToTop(bool *managed);
    PlatformWindow describe(quint32 window, bool managed);

    XConnection *connection_;
};

} // namespace vistrel

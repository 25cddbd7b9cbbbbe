#pragma once

#include <QImage>

namespace vistrel {

class XConnection;

// The desktop background that the desktop's background setter left on the root window
// (the pixmap named by _XROOTPMAP_ID, else by ESETROOT_PMAP_ID) as an opaque image of the
// root window's pixels. A null image when none is set, it is gone, or its pixel format is
// not 24-bit RGB in 32-bit pixels. Any thread.
QImage readRootPixmap(XConnection *connection);

} // namespace vistrel

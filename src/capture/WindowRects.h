#pragma once

#include "capture/ScreenLayout.h"
#include "platform/WindowList.h"

#include <QList>
#include <QRectF>
#include <QSet>

namespace vistrel {

// Which windows the capture overlay offers as targets: other programs' visible ordinary
// windows (no panels, desktops, menus, tooltips, notifications or self-placed popups),
// not nearly transparent, strictly wider than 40 and higher than 20 points. Keeps the
// front-to-back order and returns global points with the origin at the bottom left.
QList<QRectF> selectWindowRects(const QList<PlatformWindow> &windows, const ScreenLayout &layout,
                                qint64 ownPid, const QSet<quint32> &ownIds);

} // namespace vistrel

#pragma once

#include "capture/ScreenShot.h"

#include <QImage>
#include <QList>
#include <QRectF>

namespace vistrel {

// A rectangle of the desktop (Qt's global points) made from the captures of the screens it
// crosses, at `scale` pixels per point: each screen's part from its own capture (resampled
// when that screen has another scale), black where no screen shows it. In the capture's
// format and colour space. Any thread; null when memory runs out or the area is empty.
QImage pictureAcross(const QList<ScreenShot> &shots, const QRectF &area, qreal scale);

} // namespace vistrel

#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QScreen>

namespace vistrel {

// One display's capture: the screen it shows, the display's identifier and the whole
// display in native pixels.
struct ScreenShot {
    ScreenShot() = default;
    ScreenShot(QScreen *screen, quint32 displayID, QImage image)
        : screen(screen), displayID(displayID), image(std::move(image)),
          frame(screen ? screen->geometry() : QRect())
    {
    }

    QPointer<QScreen> screen;
    quint32 displayID = 0;
    QImage image;
    QRect frame; // the screen's geometry in points at the time of the capture

    // Pixels per point: the image's width over the screen's width in points.
    qreal scale() const { return frame.width() > 0 ? qreal(image.width()) / frame.width() : 1.0; }
};

} // namespace vistrel

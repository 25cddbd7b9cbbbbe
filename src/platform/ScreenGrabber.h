#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace vistrel {

// Takes still pictures of the desktop. Rectangles are in the display server's pixels,
// origin at the top left of the whole desktop (the X root window).
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;

    // One rectangle of the desktop as an opaque 32-bit image (QImage::Format_RGB32 with
    // every alpha byte 0xff, so it can be painted onto transparent images as is). With
    // withCursor the pointer is drawn in. A null image and a description in *error on
    // failure. Safe to call from any thread.
    virtual QImage grab(const QRect &pixels, bool withCursor, QString *error) = 0;

    // The grabber of the running desktop session; null when there is none to capture.
    static ScreenGrabber *shared();
};

} // namespace vistrel

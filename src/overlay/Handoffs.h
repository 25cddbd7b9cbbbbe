#pragma once

#include <QImage>
#include <QRectF>

#include <functional>

namespace vistrel {

// Where the capture overlay hands a finished image on. The pinned images and the device-frame
// window are there from the start; the text-recognition and translation windows install
// their entries at start-up once they exist (main thread). While an entry is missing, the
// overlay's button for it stays disabled and a capture started for it is refused, so no
// control does nothing.
struct OverlayHandoffs {
    // A floating pinned copy; `at` is the selection in global points (origin bottom left).
    std::function<void(const QImage &image, qreal scale, const QRectF &at)> pin;
    // The text-recognition window.
    std::function<void(const QImage &image)> recognize;
    // The translation window.
    std::function<void(const QImage &image)> translate;
    // The device-frame window.
    std::function<void(const QImage &image, qreal scale)> shell;

    static OverlayHandoffs &shared();
};

} // namespace vistrel

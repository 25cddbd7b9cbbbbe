#pragma once

#include <QImage>
#include <QRectF>

#include <functional>

namespace vistrel {

struct HandOffs;

// What an AI window hands its images to, given to the window as it opens. A missing entry
// hides the chip that would use it.
struct AIWindowServices {
    // Pins an image; `at` is the frame in global points (origin bottom left).
    std::function<void(const QImage &image, qreal scale, const QRectF &at)> pin;
    // The AI layer split of an image with the current AI settings.
    std::function<void(const QImage &image)> splitLayers;

    // The program's pins and layer split. The pins' menus offer what `handOffs` has, which
    // must outlive them (the program's last as long as it does).
    static AIWindowServices installed(const HandOffs &handOffs);
};

} // namespace vistrel

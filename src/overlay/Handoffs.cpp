/*
 * Builds one shared table on the first call, with pin and shell filled in; recognize and translate
 * start empty, and calling an empty std::function throws.
 */
#include "overlay/Handoffs.h"

#include "pin/PinWindow.h"
#include "shell/ShellWindow.h"

namespace vistrel {

OverlayHandoffs &OverlayHandoffs::shared()
{
    static OverlayHandoffs handoffs = [] {
        OverlayHandoffs h;
        h.pin = [](const QImage &image, qreal scale, const QRectF &at) {
            PinWindow::pin(image, scale, at);
        };
        h.shell = [](const QImage &image, qreal scale) { ShellWindow::open(image, scale); };
        return h;
    }();
    return handoffs;
}

} // namespace vistrel

/*
 * Connects an AI window's pin and split actions to the program's pin windows and layer split.
 */
#include "aiwindow/AIWindowServices.h"

#include "layers/LayerSplit.h"
#include "pin/PinWindow.h"

namespace vistrel {

AIWindowServices AIWindowServices::installed(const HandOffs &handOffs)
{
    AIWindowServices services;
    // Holds a reference, not a copy: handOffs is read at each pin, so it must also outlive the
    // returned services.
    services.pin = [&handOffs](const QImage &image, qreal scale, const QRectF &at) {
        PinWindow::pin(image, scale, at, handOffs);
    };
    services.splitLayers = [](const QImage &image) { openLayerSplit(image); };
    return services;
}

} // namespace vistrel

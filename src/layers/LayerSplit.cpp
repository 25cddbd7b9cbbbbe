#include "layers/LayerSplit.h"

#include "ai/AIConfiguration.h"
#include "layers/AILayerWindow.h"
#include "layers/LayerServices.h"
#include "output/HandOffs.h"

namespace vistrel {

void openLayerSplit(const QImage &image)
{
    // The services installed when the split is asked for: text recognition may be installed
    // after the split's hand-off.
    AILayerWindow::open(image, AIClient::Configuration::current(), LayerServices::installed());
}

void installLayerSplit()
{
    HandOffs::shared().splitLayers = [](const QImage &image) { openLayerSplit(image); };
}

} // namespace vistrel

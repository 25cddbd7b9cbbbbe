#include "layers/LayerSplit.h"

#include "ai/AIConfiguration.h"
#include "layers/AILayerWindow.h"
#include "output/HandOffs.h"

namespace vistrel {

void installLayerSplit()
{
    HandOffs::shared().splitLayers = [](const QImage &image) {
        AILayerWindow::open(image, AIClient::Configuration::current());
    };
}

} // namespace vistrel

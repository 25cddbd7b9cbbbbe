/*
 * Points two hand-off callbacks at AIWindow::open, one plain and one with a prompt and auto-run
 * flag; both hold the shared HandOffs by reference and request the services when called, not here.
 */
#include "aiwindow/InstallAIWindow.h"

#include "aiwindow/AIWindow.h"
#include "aiwindow/AIWindowServices.h"
#include "output/HandOffs.h"

namespace vistrel {

void installAIWindow()
{
    HandOffs &handOffs = HandOffs::shared();
    handOffs.editWithAI = [&handOffs](const QImage &image, qreal scale) {
        AIWindow::open(image, scale, AIWindowServices::installed(handOffs));
    };
    handOffs.editWithAIPrompt = [&handOffs](const QImage &image, qreal scale, const QString &prompt,
                                            bool autoRun) {
        AIWindow::open(image, scale, AIWindowServices::installed(handOffs), prompt, autoRun);
    };
}

} // namespace vistrel

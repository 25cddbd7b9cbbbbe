#include "aiwindow/InstallAIWindow.h"

#include "aiwindow/AIWindow.h"
#include "output/HandOffs.h"

namespace vistrel {

void installAIWindow()
{
    HandOffs &handOffs = HandOffs::shared();
    handOffs.editWithAI = [](const QImage &image, qreal scale) { AIWindow::open(image, scale); };
    handOffs.editWithAIPrompt = [](const QImage &image, qreal scale, const QString &prompt,
                                   bool autoRun) { AIWindow::open(image, scale, prompt, autoRun); };
}

} // namespace vistrel

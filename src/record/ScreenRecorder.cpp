#include "record/ScreenRecorder.h"

#include "core/PerfMonitor.h"
#include "output/HandOffs.h"

namespace vistrel {

ScreenRecorder *ScreenRecorder::current()
{
    return nullptr;
}

bool ScreenRecorder::isAvailable()
{
    return false;
}

void ScreenRecorder::toggle()
{
    if (current())
        return;
    if (const auto pick = HandOffs::shared().pickRegionToRecord)
        pick();
}

void ScreenRecorder::start(QScreen *screen, const QRectF &rect)
{
    Q_UNUSED(screen)
    PerfMonitor::log(QStringLiteral("录屏尚未提供，区域 %1,%2 %3x%4 未使用")
                         .arg(rect.x())
                         .arg(rect.y())
                         .arg(rect.width())
                         .arg(rect.height()));
}

} // namespace vistrel

#include "longshot/LongShotController.h"

#include "core/PerfMonitor.h"

namespace vistrel {

LongShotController *LongShotController::current()
{
    return nullptr;
}

bool LongShotController::isAvailable()
{
    return false;
}

void LongShotController::start(QScreen *screen, const QRectF &rect)
{
    Q_UNUSED(screen)
    PerfMonitor::log(QStringLiteral("长截图尚未提供，区域 %1,%2 %3x%4 未使用")
                         .arg(rect.x())
                         .arg(rect.y())
                         .arg(rect.width())
                         .arg(rect.height()));
}

} // namespace vistrel

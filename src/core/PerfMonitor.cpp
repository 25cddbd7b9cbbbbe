#include "core/PerfMonitor.h"

#include <QDebug>

namespace vistrel {

// Placeholder until the log lands: lines go to stderr.
void PerfMonitor::log(const QString &message)
{
    qInfo().noquote() << message;
}
QString PerfMonitor::context()
{
    return QStringLiteral("空闲");
}
void PerfMonitor::setContext(const QString &) {}
bool PerfMonitor::verbose()
{
    return false;
}
void PerfMonitor::measureDraw(const QString &, QSizeF, const std::function<void()> &body)
{
    body();
}
QString PerfMonitor::displaysDescription()
{
    return {};
}
void PerfMonitor::start() {}
QString PerfMonitor::dir()
{
    return {};
}

} // namespace vistrel

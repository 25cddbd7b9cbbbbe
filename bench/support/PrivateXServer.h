#pragma once

#include <QProcess>

#include <memory>

namespace vistrel::bench {

// An Xvfb of 2560x1600 of its own for a benchmark that runs the real program; DISPLAY
// names it from then on. Null when the server did not start.
inline std::unique_ptr<QProcess> startPrivateXServer()
{
    auto server = std::make_unique<QProcess>();
    server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("2560x1600x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server->waitForStarted() || !server->waitForReadyRead(20000))
        return nullptr;
    qputenv("DISPLAY", ":" + server->readLine().trimmed());
    return server;
}

} // namespace vistrel::bench

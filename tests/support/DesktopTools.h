#pragma once

// Driving and reading the test session's X server with its own tools (xdotool, xclip,
// xprop, xwininfo), without blocking our event loop: the clipboard and the windows being
// looked at are served from it.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QStringList>

namespace vistrel::test {

// Runs the tool to its end while our events are processed; its standard output, or
// nothing when it did not finish in time.
inline QByteArray runTool(const QString &program, const QStringList &arguments,
                          int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.readAllStandardOutput();
}

inline void xdotool(const QStringList &arguments)
{
    runTool(QStringLiteral("xdotool"), arguments);
}

inline void pointerTo(QPoint p)
{
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

// The PNG image another program pastes from the clipboard; null when there is none.
inline QImage clipboardPng()
{
    const QByteArray png =
        runTool(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-o")});
    return QImage::fromData(png, "PNG");
}

// A property of a window as xprop prints it ("_NET_WM_STATE(ATOM) = ...").
inline QString windowProperty(quint64 window, const QString &name)
{
    return QString::fromUtf8(
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name}));
}

// Whether the window and all its ancestors are mapped, as xwininfo reports it.
inline bool isViewable(quint64 window)
{
    return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)})
        .contains("Map State: IsViewable");
}

} // namespace vistrel::test

#pragma once

#include "overlay/CaptureSession.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

namespace vistrel::test {

// Runs a command to its end while our event loop keeps going (the clipboard and our windows
// are served from it). Returns its standard output, or nothing when it failed.
inline std::optional<QByteArray> run(const QString &program, const QStringList &arguments,
                                     int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Real input through the X server.
inline bool xdotool(const QStringList &arguments)
{
    return run(QStringLiteral("xdotool"), arguments).has_value();
}

inline bool drag(QPoint from, QPoint to)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(from.x()),
                    QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1"),
                    QStringLiteral("mousemove"), QString::number((from.x() + to.x()) / 2),
                    QString::number((from.y() + to.y()) / 2), QStringLiteral("mousemove"),
                    QString::number(to.x()), QString::number(to.y()), QStringLiteral("mouseup"),
                    QStringLiteral("1")});
}

inline bool moveTo(QPoint p)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

inline bool key(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

// What another program reads from the clipboard as PNG (null when nothing is offered).
inline QImage clipboardPng()
{
    const std::optional<QByteArray> data =
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("image/png"), QStringLiteral("-o")});
    if (!data || data->isEmpty())
        return {};
    return QImage::fromData(*data, "PNG");
}

inline QString clipboardText()
{
    const std::optional<QByteArray> data =
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    return data ? QString::fromUtf8(*data) : QString();
}

// Whether every overlay of the session is on screen (mapped and exposed).
inline bool overlaysShown(const CaptureSession *session)
{
    if (!session || session->windows().isEmpty())
        return false;
    for (const OverlayWindow *window : session->windows()) {
        if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
            return false;
    }
    return true;
}

// Starts a capture and waits until its overlays are up and one holds the keyboard.
inline CaptureSession *startAndWait(CaptureIntent intent = CaptureIntent::normal,
                                    Preselect preselect = Preselect::none(),
                                    std::optional<Board> board = std::nullopt)
{
    CaptureSession::start(intent, preselect, board);
    if (!waitUntil([] {
            const CaptureSession *s = CaptureSession::current();
            return overlaysShown(s) && s->focusedView() &&
                   s->windows()[s->views().indexOf(s->focusedView())]->hasKeyboardGrab();
        }))
        return nullptr;
    return CaptureSession::current();
}

inline bool waitForEnd()
{
    return waitUntil([] { return CaptureSession::current() == nullptr; });
}

} // namespace vistrel::test

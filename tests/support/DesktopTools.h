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
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace vistrel::test {

// Runs the tool to its end while our events are processed; its standard output, or nothing
// when it failed or did not finish in time.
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

inline bool moveTo(QPoint p)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

// A left click at a point of the screen, with a modifier held ("shift", "ctrl") if given.
inline bool click(QPoint p, const QString &modifier = {})
{
    QStringList args{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
    if (!modifier.isEmpty())
        args << QStringLiteral("keydown") << modifier;
    args << QStringLiteral("click") << QStringLiteral("1");
    if (!modifier.isEmpty())
        args << QStringLiteral("keyup") << modifier;
    return xdotool(args);
}

// A click in the middle of one of our widgets.
inline bool clickOn(const QWidget *widget)
{
    return click(widget->mapToGlobal(widget->rect().center()));
}

// Press, a move half-way, a move to the end and release of the left button.
inline bool drag(QPoint from, QPoint to)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(from.x()),
                    QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1"),
                    QStringLiteral("mousemove"), QString::number((from.x() + to.x()) / 2),
                    QString::number((from.y() + to.y()) / 2), QStringLiteral("mousemove"),
                    QString::number(to.x()), QString::number(to.y()), QStringLiteral("mouseup"),
                    QStringLiteral("1")});
}

// Keys as xdotool names them: "alt+a", "Return", "ctrl+shift+z".
inline bool key(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

// The window that has the keyboard by the window manager's account (_NET_ACTIVE_WINDOW).
inline quint64 activeWindow()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
        .value_or(QByteArray())
        .trimmed()
        .toULongLong();
}

// The PNG image another program pastes from the clipboard; null when there is none.
inline QImage clipboardPng()
{
    const std::optional<QByteArray> png =
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("image/png"), QStringLiteral("-o")});
    if (!png || png->isEmpty())
        return {};
    return QImage::fromData(*png, "PNG");
}

// Waits until the clipboard offers a PNG image that differs from `previous`; null when none
// came in time.
inline QImage waitForClipboardPng(const QImage &previous = {}, int timeoutMs = 20000)
{
    QImage image;
    waitUntil(
        [&] {
            image = clipboardPng();
            return !image.isNull() && image != previous;
        },
        timeoutMs);
    return image;
}

// The text another program pastes from the clipboard; empty when there is none.
inline QString clipboardText()
{
    const std::optional<QByteArray> text =
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    return text ? QString::fromUtf8(*text) : QString();
}

// The local files another program pastes from the clipboard (its text/uri-list); empty
// when it offers none.
inline QStringList clipboardFiles()
{
    const std::optional<QByteArray> list =
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("text/uri-list"), QStringLiteral("-o")});
    QStringList files;
    if (!list)
        return files;
    for (const QByteArray &line : list->split('\n')) {
        const QUrl url = QUrl::fromEncoded(line.trimmed());
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

// Another program (xclip) that owns the clipboard while it lives, offering `data` as
// `target`: a clipboard manager that takes the list of copied files over, or a program that
// copies something else.
class ClipboardOwner {
public:
    ClipboardOwner(const QString &target, const QByteArray &data)
    {
        process_.start(QStringLiteral("xclip"),
                       {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                        QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                        QStringLiteral("-i")});
        if (process_.waitForStarted()) {
            process_.write(data);
            process_.closeWriteChannel();
        }
    }
    ~ClipboardOwner()
    {
        process_.kill();
        process_.waitForFinished();
    }
    ClipboardOwner(const ClipboardOwner &) = delete;
    ClipboardOwner &operator=(const ClipboardOwner &) = delete;

    // The same file list as a clipboard manager keeps it.
    static QByteArray uriList(const QStringList &files)
    {
        QByteArray list;
        for (const QString &file : files)
            list += QUrl::fromLocalFile(file).toEncoded() + "\r\n";
        return list;
    }

private:
    QProcess process_;
};

// A property of a window as xprop prints it ("_NET_WM_STATE(ATOM) = ...").
inline QString windowProperty(quint64 window, const QString &name)
{
    return QString::fromUtf8(
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name})
            .value_or(QByteArray()));
}

// Whether the window and all its ancestors are mapped, as xwininfo reports it.
inline bool isViewable(quint64 window)
{
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)})
        .value_or(QByteArray())
        .contains("Map State: IsViewable");
}

// Whether one of our windows is on screen: shown, mapped and exposed.
inline bool onScreen(const QWidget *w)
{
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

} // namespace vistrel::test

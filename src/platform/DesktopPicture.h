#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QThreadPool;

namespace vistrel {

// The picture the desktop shows behind the windows of a screen, read the way the desktop
// keeps it: GNOME's background setting (through gsettings) or the pixmap a background
// setter left on the root window, in the order sources() gives. A null image when neither
// can be read.
class DesktopPicture {
public:
    // Starts reading on a thread of `pool` (the program's work pool) for a screen at these
    // desktop pixels; the future holds the picture.
    static QFuture<QImage> load(QThreadPool *pool, const QRect &nativeScreen);

    // The reading itself, for a screen at these desktop pixels (blocks: worker threads only).
    static QImage read(const QRect &nativeScreen);

    // The local file that a gsettings "get" of a picture URI printed ('file:///…'), or an
    // empty text for anything that is no local file.
    static QString fileFromGSettings(const QByteArray &output);
    // Whether gsettings printed the dark colour scheme.
    static bool prefersDark(const QByteArray &colorSchemeOutput);
    // Where the picture is looked for, in order: GNOME's setting first under GNOME (its root
    // window holds no picture), elsewhere the root window first and the setting only when
    // that holds nothing (outside GNOME the setting merely gives GNOME's default).
    enum class Source { gnomeSetting, rootWindow };
    static QList<Source> sources(const QString &currentDesktop);
    // The part of a root-window picture that shows a screen; null when they do not meet.
    static QImage screenPart(const QImage &root, const QRect &nativeScreen);
};

} // namespace vistrel

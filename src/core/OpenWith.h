#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vistrel {

// The application that opens a saved capture: the one chosen in the settings
// (Prefs::openWithApp, a desktop entry id, a .desktop file or a program) while it is still
// installed, else the desktop's default image viewer.
class OpenWith {
public:
    // The chosen application when it still exists, else the default viewer's desktop entry;
    // empty when the desktop has no image viewer at all.
    static QString appPath();
    // Its name as the settings window shows it.
    static QString appName();

    // What fails after a program has started (it ends with an error): the reason, from
    // the last line it wrote to its error output, or its exit status.
    using Failed = std::function<void(const QString &reason)>;

    // The application that opens files of this type: the chosen one while it exists, else
    // the desktop's default for the type, else the default image viewer; empty when none.
    static QString appFor(const QString &mimeType);
    // Its name, as the save-and-open toast and the settings show it; "默认程序" localized
    // when there is none (the desktop's own opener is used then).
    static QString appNameFor(const QString &mimeType);

    // Starts the application on the file (never through a shell). Returns empty text on
    // success, else what went wrong; the caller shows it as "打开失败：%@". A failure once
    // the application runs is reported to `failed`.
    static QString open(const QString &file, Failed failed = {});

    // Starts `app` (a .desktop file or a program) on the file. Same result as open().
    static QString launch(const QString &app, const QString &file, Failed failed = {});

    // Starts a program with its arguments, not through a shell, and watches it: empty text
    // once it is on its way, else why it cannot start; `failed` hears of an unsuccessful
    // end. The program is left running when this program quits. Through
    // DesktopLauncher::shared(), as every start of another program.
    static QString start(const QString &program, const QStringList &arguments,
                         const QString &workingDir = {}, Failed failed = {});

    // The chosen application's path when the stored choice still exists, else empty.
    static QString chosenApp();
    // The installed applications that say they open images (a MimeType of image/…), for the
    // settings' chooser; entries meant to stay out of menus are left out. Sorted by name.
    static QList<DesktopEntry> imageViewers();

    // The desktop's default image viewer (its desktop entry), empty when there is none.
    static QString defaultApp(const QString &mimeType = QStringLiteral("image/png"));
};

} // namespace vistrel

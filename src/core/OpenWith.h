#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QString>

namespace vistrel {

// The application that opens a saved capture: the one chosen in the settings
// (Prefs::openWithApp, a desktop entry id, a .desktop file or a program) while it is still
// installed, else the desktop's default image viewer.
class OpenWith {
public:
    // The chosen application when it still exists, else the default viewer's desktop entry;
    // empty when the desktop has no image viewer at all.
    static QString appPath();
    // Its name as the settings window and the save-and-open toast show it.
    static QString appName();

    // Starts the application on the file (never through a shell). Returns empty text on
    // success, else what went wrong; the caller shows it as "打开失败：%@".
    static QString open(const QString &file);

    // Starts `app` (a .desktop file or a program) on the file. Same result as open().
    static QString launch(const QString &app, const QString &file);

    // The chosen application's path when the stored choice still exists, else empty.
    static QString chosenApp();
    // The installed applications that say they open images (a MimeType of image/…), for the
    // settings' chooser; entries meant to stay out of menus are left out. Sorted by name.
    static QList<DesktopEntry> imageViewers();

    // The desktop's default image viewer (its desktop entry), empty when there is none.
    static QString defaultApp(const QString &mimeType = QStringLiteral("image/png"));
};

} // namespace vistrel

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vistrel {

// Every way this program hands a file or a folder to another program: an application
// started on a file, the desktop's opener on a folder, the file manager showing a saved
// file. All of them go through shared(), so that a test can put a stand-in in its place and
// check what would have been started: a browser or a file manager started from a test
// outlives it and keeps its output open.
class DesktopLauncher {
public:
    // Why a program that did start ended unsuccessfully, or why nothing could be shown.
    using Failed = std::function<void(const QString &reason)>;

    virtual ~DesktopLauncher() = default;

    // Starts a program with its arguments, not through a shell, and watches it: empty text
    // once it is on its way, else why it cannot start; `failed` hears of an unsuccessful end.
    // The program is left running when this program quits.
    virtual QString start(const QString &program, const QStringList &arguments,
                          const QString &workingDir = {}, Failed failed = {}) = 0;

    // Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1);
    // where no file manager offers that, opens the file's folder with the desktop's opener
    // (xdg-open, started through shared()). Returns at once; `failed` hears when neither
    // worked. Main thread.
    virtual void reveal(const QString &file, Failed failed = {}) = 0;

    // The launcher in use: the real one unless another was put in its place.
    static DesktopLauncher &shared();
    // Puts `launcher` (not owned) in place of the real one; nullptr brings the real one back.
    static void setShared(DesktopLauncher *launcher);
    // The real one, also while another is in place.
    static DesktopLauncher &system();
};

} // namespace vistrel

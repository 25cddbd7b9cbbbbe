#pragma once

#include "app/Countdown.h"
#include "app/ImageOpener.h"
#include "overlay/CaptureTypes.h"

#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>
#include <optional>

namespace vistrel {

// The application itself: the start-up sequence, the tray icon with the status menu, the
// eleven global hotkeys and what each one starts, the delayed capture, opening an image,
// the screenshots folder, About, and quitting. Every capture, board and recording is
// started through the entry points; this class holds no capture logic. Main thread.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Where captures, boards, opened images and recordings start.
    struct EntryPoints {
        std::function<void(CaptureIntent, Preselect, std::optional<Board>)> startCapture;
        std::function<void(Board)> startBoard;
        std::function<void(const QImage &)> startEditing;
        std::function<void()> toggleRecording;
        // Makes what the first capture needs ahead of time (the overlay windows).
        std::function<void()> prepare;

        // The capture session and the recorder of the program.
        static EntryPoints live();
    };

    explicit AppDelegate(EntryPoints entries = EntryPoints::live(), QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, once: the log, the bundled fonts, the preferences and secrets,
    // the tray icon and its menu, the hotkeys (with the toast naming refused ones), the
    // check that the screen can be captured, and the overlay windows made ahead of time.
    void start();

    // Registers every hotkey that has a shortcut and a feature in this build again, notes
    // the refused ones and rebuilds the menu.
    void registerHotKeys();
    // Builds the status menu anew from the current shortcuts and features.
    void rebuildMenu();
    // The display texts of the shortcuts refused at the last registration, in table order.
    QStringList failedHotKeys() const { return failedHotKeys_; }
    QStringList repeatedHotKeys() const { return repeatedHotKeys_; }

    QMenu *menu() const { return menu_; }
    QSystemTrayIcon *trayIcon() const { return tray_; }

    // What a hotkey runs, by action id; nothing for an unknown id or when the action's
    // feature is not in this build.
    std::function<void()> actionFor(const QString &actionId);

    // Runs a visible menu item as a click on it does, from the event loop; false for an
    // unknown or hidden item.
    bool activate(const QString &menuId);

    // The delayed capture: a countdown of toasts, then the whole screen under the pointer.
    void delayedCapture();
    // Another start of the program asked this one to come forward: the settings window.
    void reopen();
    // Quits once a running recording has been finished and the unsaved ones in their result
    // windows are kept. Every other request to quit (the desktop session ending) goes this
    // way too.
    void quit();

    // Answers a request line from another process (InstanceChannel): "settings" from a
    // second start; with VISTREL_TEST_HOOKS=1 also "menu", "activate <id>", "controls" and
    // "widget <object name>", through which tests reach the menu and the controls on screen.
    QByteArray answer(const QString &request);

    // The About box and the file dialog, while shown.
    QMessageBox *aboutBox() const { return about_; }
    ImageOpener &imageOpener() { return opener_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onMenu(const QString &id);
    void later(std::function<void()> work);
    void hotKeysChanged();
    void showRefusedHotKeys();
    void openFolder();
    void about();
    void feedback();
    QByteArray describeMenu() const;
    static QByteArray describeControls();
    static QByteArray describeWidget(const QString &name);
    static QByteArray describeText(const QString &name);

    EntryPoints entries_;
    QPointer<QSystemTrayIcon> tray_;
    QPointer<QMenu> menu_;
    QStringList failedHotKeys_;
    QStringList repeatedHotKeys_;
    Countdown countdown_;
    ImageOpener opener_;
    QPointer<QMessageBox> about_;
    bool started_ = false;
    bool quitting_ = false;
    bool testHooks_ = false;
};

} // namespace vistrel

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QStackedWidget;
class QThreadPool;

namespace vistrel {

class AIKeyWriter;
class AISettingsFields;
class ColorWell;
class DoubleSlider;
class FlippedView;
class HotKeyRecorder;
enum class AIProvider;

// The program's one preferences window: six pages (Shortcuts, Capture, Save, AI, Recording,
// General) chosen from the tabs of its tool bar. Every control reads its setting once, when
// the window is built, and writes it back as soon as the user changes it; there is no apply
// button. Closing hides the window (it lives for the rest of the process) and ends the
// listening of every shortcut recorder, so the global hotkeys are registered again.
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    // Builds the window on first use, then shows it, raises it and gives it the focus. The
    // status menu's settings item (Ctrl+,) and a second start of the program call it.
    static void show();
    // The one window of the process, or null before the first show().
    static SettingsWindow *shared();

    // Builds a window of its own; the program uses show(), tests build their own.
    SettingsWindow();
    ~SettingsWindow() override;

    QMainWindow *window() const { return window_; }
    const QList<HotKeyRecorder *> &recorders() const { return recorders_; }
    // The pages in tab order; the one shown.
    QList<FlippedView *> pages() const { return pages_; }
    int currentPage() const;
    void selectPage(int index);

    // What the language alert's "立即重新打开" does: start the program anew (empty text on
    // success, else the error) and, only when that worked, quit. Tests replace both.
    struct RelaunchHooks {
        std::function<QString()> relaunch;
        std::function<void()> quit;
    };
    static void setRelaunchHooks(RelaunchHooks hooks);

private:
    struct Builder;

    bool eventFilter(QObject *watched, QEvent *event) override;

    void buildShortcutsPage(Builder &b);
    void buildCapturePage(Builder &b);
    void buildSavePage(Builder &b);
    void buildAIPage(Builder &b);
    void buildRecordingPage(Builder &b);
    void buildGeneralPage(Builder &b);

    void shadowSizeChanged(double value);
    void qualityChanged(double value);
    void presetChanged(QLineEdit *field);
    void chooseDir();
    void chooseApp();
    void aiProviderChanged(int index);
    void resetHotKeys();
    void languageChanged(int index);
    void toggleLogin(bool on);
    void windowWillClose();

    QMainWindow *window_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QList<FlippedView *> pages_;

    QLabel *dirLabel_ = nullptr;
    QLabel *shadowValue_ = nullptr;
    QLabel *qualityValue_ = nullptr;
    QPushButton *appButton_ = nullptr;
    QList<HotKeyRecorder *> recorders_;
    QLineEdit *aiKeyField_ = nullptr;
    QLineEdit *aiBaseField_ = nullptr;
    QLineEdit *aiModelField_ = nullptr;
    QComboBox *aiProviderPop_ = nullptr;

    QLineEdit *presetWidthField_ = nullptr;
    QLineEdit *presetHeightField_ = nullptr;
    QCheckBox *loginBox_ = nullptr;
    QComboBox *languagePop_ = nullptr;

    AIKeyWriter *keyWriter_ = nullptr;
    AISettingsFields *aiFields_ = nullptr;
    QLabel *keyringNote_ = nullptr;
    int keyringWatch_ = 0;
    // Autostart changes touch the disk: one worker thread keeps them in order.
    std::unique_ptr<QThreadPool> loginWorker_;
};

} // namespace vistrel

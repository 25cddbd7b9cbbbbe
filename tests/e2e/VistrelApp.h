#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace vistrel::e2e {

// A top-level window as the X server sees it.
struct XWindow {
    quint32 id = 0;
    QRect rect; // in root coordinates
    bool overrideRedirect = false;
    qint64 pid = 0; // _NET_WM_PID, 0 when not set
    QString name;
};

// The windows on screen (viewable), bottom to top: the root's children and, for windows a
// window manager reparented, the client window inside the frame (with the frame's rectangle).
QList<XWindow> visibleWindows();

// The built program (build/vistrel) run as a user would, in a home, configuration, state,
// cache and runtime folder of its own, on the X server of the test ($DISPLAY), with the test
// hooks on (VISTREL_TEST_HOOKS=1), so the status menu and the controls on screen can be
// reached without a tray. Stopped (SIGTERM, then SIGKILL) when destroyed.
class VistrelApp {
public:
    VistrelApp();
    ~VistrelApp();
    VistrelApp(const VistrelApp &) = delete;
    VistrelApp &operator=(const VistrelApp &) = delete;

    // Preferences the program finds at its start (written into its prefs.json).
    void setPref(const QString &key, const QJsonValue &value);
    // A variable of the program's environment from its next start (QT_SCALE_FACTOR for a
    // scaled desktop).
    void setEnvironment(const QString &name, const QString &value);
    // What its prefs.json holds now (empty when it cannot be read).
    QJsonObject storedPrefs() const;

    QString home() const { return dir_.path(); }
    // The screenshots folder ("saveDir"), empty when the program starts.
    QString saveDir() const;
    QString logPath() const;
    // Its temporary folder ($TMPDIR).
    QString tempDir() const;
    QString configDir() const;
    QProcessEnvironment environment() const;

    // Starts the program and waits until it has finished starting ("启动完成" in its log).
    bool start(int timeoutMs = 30000);
    // Starts the program with its preferences without waiting for its log (for a program
    // that writes none); true once the process runs.
    bool launch(int timeoutMs = 30000);
    // Ends it with SIGTERM and waits; true when it exited normally with status 0.
    bool stop(int timeoutMs = 20000);
    QProcess &process() { return process_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    // The lines of perf.log without their time stamp and tag.
    QStringList logMessages() const;
    // Waits until a line of the log (after `from` lines) contains the text.
    bool waitForLog(const QString &text, int timeoutMs = 20000, qsizetype from = 0) const;

    // The program's windows on screen, bottom to top.
    QList<XWindow> windows() const;
    // Its capture overlays on screen: override-redirect windows that cover a whole screen.
    QList<XWindow> overlays() const;
    bool waitForOverlays(qsizetype count, int timeoutMs = 20000) const;
    // Waits until none of its windows is on screen (no overlay, no toast).
    bool waitUntilNoWindows(int timeoutMs = 20000) const;

    // One request line to the running program through its local socket; its answer.
    std::optional<QByteArray> request(const QString &line, int timeoutMs = 10000) const;

    // The controls with a tool tip on screen, by the program's own account.
    struct Control {
        QString tip;
        bool enabled = false;
        QRect rect; // global
    };
    QList<Control> controls() const;
    std::optional<Control> waitForControl(const QString &tip, int timeoutMs = 20000) const;

    // The global rectangle of a visible widget of the program, by object name.
    std::optional<QRect> widgetRect(const QString &objectName) const;
    std::optional<QRect> waitForWidget(const QString &objectName, int timeoutMs = 20000) const;
    // The text of a visible label of the program, by object name.
    std::optional<QString> labelText(const QString &objectName) const;

    // The status menu: id, whether visible, title.
    struct MenuItem {
        QString id;
        bool visible = false;
        QString title;
    };
    QList<MenuItem> menu() const;

private:
    QString prefsPath() const;
    void writePrefs() const;
    // The answer to a request, as lines of tab-separated fields.
    QList<QList<QByteArray>> answerLines(const QString &request) const;

    QTemporaryDir dir_;
    QJsonObject prefs_;
    QProcess process_;
};

} // namespace vistrel::e2e

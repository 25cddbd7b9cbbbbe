// What the real program holds in memory as a tray program used through a day: after its
// start, after ten full-screen copies, after a text recognition and after a recording with
// its result window, each read a while after the last window closed (60 s unless
// VISTREL_BENCH_SETTLE_S says otherwise). It starts its own Xvfb with one 2560x1600 screen
// and the built program (build/vistrel, or $VISTREL_BINARY) in private folders and drives it
// with xdotool; run it where a sound server and a session bus exist, as the tests do:
//   dbus-run-session -- scripts/test-session --exec build/bench/bench_memory
// It also times the longest stall of the program's main thread while the result window
// opens (answers to its local socket, asked every 5 ms), and, when a Flameshot is installed,
// measures its daemon after its start and after ten full-screen copies on the same server.
// The goal: every figure within 30 MB of the start, and the start at most 60 MB.
//
// Measured here (RSS MB, 60 s after each step, loaded 8-core machine, 2026-12):
//   step                               before the player and the engines' release   now
//   start                              78.4                                          78.0
//   ten full-screen copies             117.5                                         116.7
//   a recognition, window closed       182.9                                         128.1
//   a recording and its window, closed 328.4 (28 threads)                            139.7 (9)
//   main thread stalled by the window  5031-6023 ms                                  57 ms
//   Flameshot daemon: start 30.1, after ten copies 61.3.
// Of the 62 MB above the start at the end, 32 MB are the capture's shared-memory segments.
#include "app/InstanceChannel.h"
#include "e2e/VistrelApp.h"
#include "support/DesktopTools.h"
#include "support/PrivateXServer.h"
#include "support/RenderedText.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

using namespace vistrel;

namespace {

const QSize kScreen(2560, 1600);

int settleSeconds()
{
    const int s = qEnvironmentVariableIntValue("VISTREL_BENCH_SETTLE_S");
    return s > 0 ? s : 60;
}

void settle(int ms)
{
    test::waitUntil([] { return false; }, ms);
}

// What /proc says about a process.
struct Memory {
    double rssMb = -1;
    double pssMb = -1;
    double anonMb = -1;  // the heap and other private memory
    double fileMb = -1;  // pages of the program and its libraries (shared with others)
    double shmemMb = -1; // shared memory segments (the screen grabber's)
    int threads = -1;
};

double kbField(const QByteArray &text, const char *name)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

Memory memoryOf(qint64 pid)
{
    Memory m;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = status.readAll();
        m.rssMb = kbField(text, "VmRSS:") / 1024;
        m.threads = int(kbField(text, "Threads:"));
        m.anonMb = kbField(text, "RssAnon:") / 1024;
        m.fileMb = kbField(text, "RssFile:") / 1024;
        m.shmemMb = kbField(text, "RssShmem:") / 1024;
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly))
        m.pssMb = kbField(rollup.readAll(), "Pss:") / 1024;
    return m;
}

// Asks a window to close as its title bar's close button does (WM_DELETE_WINDOW).
void closeWindow(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const auto atom = [c](const char *name) {
        auto *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : 0;
        free(reply);
        return found;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    xcb_disconnect(c);
}

// The program's own windows that a window manager would frame (no overlays, no toasts).
QList<e2e::XWindow> managedWindows(const e2e::VistrelApp &app)
{
    QList<e2e::XWindow> list;
    for (const e2e::XWindow &w : app.windows()) {
        if (!w.overrideRedirect)
            list.append(w);
    }
    return list;
}

bool closeManagedWindows(const e2e::VistrelApp &app)
{
    for (const e2e::XWindow &w : managedWindows(app))
        closeWindow(w.id);
    return test::waitUntil([&] { return managedWindows(app).isEmpty(); }, 20000);
}

// Asks the program's local socket something every 5 ms on a thread of its own and keeps the
// longest answer time: the longest the program's main thread did not get to its events.
class MainThreadProbe {
public:
    explicit MainThreadProbe(QString socketPath) : path_(std::move(socketPath)) {}
    ~MainThreadProbe() { stop(); }
    void start()
    {
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    double stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        return longestMs_;
    }

private:
    void run()
    {
        const QByteArray path = QFile::encodeName(path_);
        while (running_) {
            QElapsedTimer clock;
            clock.start();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                const char request[] = "ping\n";
                if (::write(fd, request, sizeof request - 1) > 0) {
                    char buffer[4096];
                    while (::read(fd, buffer, sizeof buffer) > 0) {
                    }
                }
                longestMs_ = std::max(longestMs_.load(), clock.nsecsElapsed() / 1e6);
            }
            ::close(fd);
            ::usleep(5000);
        }
    }

    QString path_;
    std::atomic<bool> running_{false};
    std::atomic<double> longestMs_{0};
    std::thread thread_;
};

// Lines of text on screen for the recognition, in another program's window.
class TextWindow : public QWidget {
public:
    explicit TextWindow(QPoint at)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          picture_(test::renderedText(
              {QStringLiteral("Vistrel reads this line of text"), QStringLiteral("识别这一行文字")},
              QStringLiteral("Noto Sans CJK SC"), 18))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QRect(at, picture_.size()));
    }
    QSize pictureSize() const { return picture_.size(); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

// Something that moves on screen while recording.
class Ticker : public QWidget {
public:
    Ticker()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(200, 200, 640, 400);
        startTimer(33);
    }

protected:
    void timerEvent(QTimerEvent *) override
    {
        ++tick_;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(30, 60, 90));
        p.fillRect(QRect((tick_ * 7) % 600, 150, 40, 40), Qt::yellow);
    }

private:
    int tick_ = 0;
};

std::unique_ptr<QProcess> server;

bool startServer()
{
    server = bench::startPrivateXServer();
    return server != nullptr;
}

struct Row {
    QString what;
    Memory memory;
    QString note;
};

void print(const QString &title, const QList<Row> &rows)
{
    std::printf("\n%s\n", qPrintable(title));
    std::printf("  %-40s %7s %7s %7s %7s %7s %7s  %s\n", "after", "RSS MB", "PSS MB", "anon",
                "files", "shmem", "threads", "");
    for (const Row &r : rows)
        std::printf("  %-40s %7.1f %7.1f %7.1f %7.1f %7.1f %7d  %s\n", qPrintable(r.what),
                    r.memory.rssMb, r.memory.pssMb, r.memory.anonMb, r.memory.fileMb,
                    r.memory.shmemMb, r.memory.threads, qPrintable(r.note));
    std::fflush(stdout);
}

// The Vistrel part; false when a step could not be done.
bool measureVistrel(QList<Row> *rows, double *openStallMs)
{
    const int settleMs = settleSeconds() * 1000;
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    if (!app.start()) {
        std::fputs("bench_memory: the program did not start\n", stderr);
        return false;
    }
    const auto measure = [&](const QString &what, const QString &note = {}) {
        settle(settleMs);
        rows->append({what, memoryOf(app.pid()), note});
        print(QStringLiteral("Vistrel (so far)"), {rows->last()});
    };
    measure(QStringLiteral("start"));

    // Ten full-screen copies: the whole screen selected, Return, another program pastes.
    for (int i = 0; i < 10; ++i) {
        if (!test::moveTo(QPoint(1280, 800)) || !test::key(QStringLiteral("alt+a")) ||
            !app.waitForOverlays(1)) {
            std::fputs("bench_memory: no overlay\n", stderr);
            return false;
        }
        settle(200);
        // The whole screen, dragged over from corner to corner.
        test::drag(QPoint(0, 0), QPoint(kScreen.width() - 1, kScreen.height() - 1));
        settle(100);
        test::key(QStringLiteral("Return"));
        app.waitForOverlays(0);
        // Another program pastes it (the program makes the PNG when asked).
        const bool pasted = test::waitUntil(
            [] {
                const std::optional<QByteArray> png = test::run(
                    QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")});
                return png && png->startsWith("\x89PNG");
            },
            20000);
        if (!pasted) {
            std::fputs("bench_memory: no PNG on the clipboard\n", stderr);
            return false;
        }
        settle(300);
    }
    measure(QStringLiteral("ten full-screen copies"));

    // One text recognition, its window closed.
    {
        TextWindow text(QPoint(300, 900));
        text.show();
        settle(500);
        const QRect area(QPoint(296, 896), text.pictureSize() + QSize(8, 8));
        test::moveTo(area.topLeft() - QPoint(20, 20));
        test::key(QStringLiteral("alt+o"));
        if (!app.waitForOverlays(1)) {
            std::fputs("bench_memory: no overlay for the recognition\n", stderr);
            return false;
        }
        test::drag(area.topLeft(), area.bottomRight());
        const bool read = test::waitUntil(
            [] { return test::clipboardText().contains(QStringLiteral("reads this line")); },
            60000);
        if (!read || !test::waitUntil([&] { return !managedWindows(app).isEmpty(); }))
            std::fputs("bench_memory: the recognition window did not read the text\n", stderr);
        settle(500);
        closeManagedWindows(app);
    }
    measure(QStringLiteral("a text recognition, window closed"));

    // One short recording; its result window opens (timed), plays and closes.
    {
        Ticker ticker;
        ticker.show();
        settle(500);
        test::moveTo(QPoint(220, 220));
        test::key(QStringLiteral("alt+v"));
        if (!app.waitForOverlays(1)) {
            std::fputs("bench_memory: no overlay for the recording\n", stderr);
            return false;
        }
        test::drag(QPoint(220, 220), QPoint(820, 580));
        if (!app.waitForLog(QStringLiteral("开始录屏"))) {
            std::fputs("bench_memory: the recording did not start\n", stderr);
            return false;
        }
        settle(3000);
        const QString socket =
            InstanceChannel::basePath(app.home() + QStringLiteral("/run"),
                                      qEnvironmentVariable("DISPLAY"),
                                      app.configDir() + QStringLiteral("/Vistrel/prefs.json")) +
            QStringLiteral(".sock");
        MainThreadProbe probe(socket);
        probe.start();
        test::key(QStringLiteral("alt+v"));
        const bool shown = test::waitUntil([&] { return !managedWindows(app).isEmpty(); }, 30000);
        settle(2000); // the player opens the file and shows its first picture
        *openStallMs = probe.stop();
        if (!shown) {
            std::fputs("bench_memory: no result window\n", stderr);
            return false;
        }
        rows->append({QStringLiteral("result window open (2 s)"), memoryOf(app.pid()), {}});
        if (const std::optional<QRect> play = app.waitForWidget(QStringLiteral("play"), 5000)) {
            test::click(play->center());
            settle(3500);
            rows->append(
                {QStringLiteral("result window, played to the end"), memoryOf(app.pid()), {}});
        }
        if (!closeManagedWindows(app)) {
            std::fprintf(stderr, "bench_memory: the result window did not close (the program %s)\n",
                         app.request(QStringLiteral("menu"), 3000) ? "answers" : "does not answer");
            return false;
        }
    }
    measure(QStringLiteral("a recording and its window, closed"),
            QStringLiteral("opening stalled the main thread %1 ms").arg(*openStallMs, 0, 'f', 0));
    // What the program noted about the recording and its playback.
    for (const QString &line : app.logMessages()) {
        if (line.contains(QStringLiteral("录屏")) || line.contains(QStringLiteral("播放")) ||
            line.contains(QStringLiteral("malloc")))
            std::printf("  log: %s\n", qPrintable(line));
    }
    app.stop();
    return true;
}

// A Flameshot daemon on the same server, in folders of its own.
void measureFlameshot(QList<Row> *rows)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("flameshot"));
    if (program.isEmpty() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("\nno Flameshot (or no session bus): nothing to compare with\n");
        return;
    }
    const int settleMs = settleSeconds() * 1000;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess daemon;
    daemon.setProcessEnvironment(env);
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(QProcess::nullDevice());
    daemon.start(program, {});
    if (!daemon.waitForStarted()) {
        std::printf("\nFlameshot did not start\n");
        return;
    }
    settle(settleMs);
    rows->append({QStringLiteral("start"), memoryOf(daemon.processId()), {}});
    for (int i = 0; i < 10; ++i) {
        QProcess capture;
        capture.setProcessEnvironment(env);
        capture.setStandardOutputFile(QProcess::nullDevice());
        capture.setStandardErrorFile(QProcess::nullDevice());
        capture.start(program, {QStringLiteral("full"), QStringLiteral("-c")});
        test::waitUntil([&] { return capture.state() == QProcess::NotRunning; }, 30000);
        test::run(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                   QStringLiteral("image/png"), QStringLiteral("-o")});
        settle(300);
    }
    settle(settleMs);
    rows->append({QStringLiteral("ten full-screen copies"), memoryOf(daemon.processId()), {}});
    daemon.terminate();
    if (!daemon.waitForFinished(10000))
        daemon.kill();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("VISTREL_BINARY")) {
        // build/bench/bench_memory -> build/vistrel
        const QString here = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
        qputenv("VISTREL_BINARY",
                QFile::encodeName(QDir(here).filePath(QStringLiteral("../vistrel"))));
    }
    if (!startServer()) {
        std::fputs("bench_memory: could not start Xvfb\n", stderr);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    std::printf("settling %d s before each reading; screen %dx%d\n", settleSeconds(),
                kScreen.width(), kScreen.height());

    QList<Row> vistrel;
    double stallMs = -1;
    const bool done = measureVistrel(&vistrel, &stallMs);
    print(QStringLiteral("Vistrel"), vistrel);
    if (!vistrel.isEmpty()) {
        const double start = vistrel.first().memory.rssMb;
        double worst = 0;
        for (const Row &r : vistrel)
            if (!r.what.startsWith(QLatin1String("result window")))
                worst = std::max(worst, r.memory.rssMb - start);
        std::printf("  goal: start <= 60 MB (%s), every reading within 30 MB of it (%s: +%.1f "
                    "MB)\n",
                    start <= 60 ? "met" : "missed", worst <= 30 ? "met" : "missed", worst);
        std::printf("  main thread stalled at most %.0f ms while the result window opened\n",
                    stallMs);
    }

    QList<Row> flameshot;
    measureFlameshot(&flameshot);
    if (!flameshot.isEmpty())
        print(QStringLiteral("Flameshot daemon (same server)"), flameshot);

    server->terminate();
    server->waitForFinished();
    return done ? 0 : 1;
}

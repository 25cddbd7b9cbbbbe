// How quickly the real program answers the two moments a user waits for: from the capture
// hotkey to the overlay on screen, and from Return to another program holding the PNG. It
// starts its own Xvfb with one 2560x1600 screen and the built program (build/vistrel) in
// private folders, presses keys through XTest and watches the X server's own events:
//   build/bench/bench_latency
// Each figure is the median of ten presses (Google Benchmark's "median" line). It also
// prints the program's resident memory after its start, after all those captures and
// after the settings window was opened and closed.
#include "capture/Capturer.h"
#include "core/PrefCodecs.h"
#include "core/Prefs.h"
#include "e2e/VistrelApp.h"
#include "support/PrivateXServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vistrel;

namespace {

const QSize kScreen(2560, 1600);

// An X connection that presses keys through XTest and reports map and clipboard events.
class Watcher {
public:
    bool open()
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xfixes_ = xcb_get_extension_data(c_, &xcb_xfixes_id);
        free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        const char *name = "CLIPBOARD";
        auto *atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 9, name), nullptr);
        clipboard_ = atom ? atom->atom : 0;
        free(atom);
        xcb_xfixes_select_selection_input(c_, root_, clipboard_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        symbols_ = xcb_key_symbols_alloc(c_);
        xcb_flush(c_);
        return xfixes_ && xfixes_->present;
    }
    ~Watcher()
    {
        if (symbols_)
            xcb_key_symbols_free(symbols_);
        if (c_)
            xcb_disconnect(c_);
    }

    // Presses and releases the keys in order (modifiers first), then lets go of the
    // modifiers, as a person typing the shortcut does.
    void press(std::initializer_list<xcb_keysym_t> keys)
    {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t key : keys) {
            xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols_, key);
            codes.push_back(found ? found[0] : 0);
            free(found);
        }
        for (xcb_keycode_t code : codes)
            xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    // Asks a window to close as its title bar's close button does (WM_DELETE_WINDOW).
    void close(xcb_window_t window)
    {
        const xcb_atom_t protocols = atom("WM_PROTOCOLS"), remove = atom("WM_DELETE_WINDOW");
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = remove;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c_);
    }

    // Drops the events that came before.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c_))
            free(event);
    }

    enum class What { overlayMapped, overlayUnmapped, clipboardOwned };

    // Waits for the event; true when it came within the time-out.
    bool waitFor(What what, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            xcb_generic_event_t *event = xcb_poll_for_event(c_);
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
                ::poll(&fd, 1, 5);
                continue;
            }
            const uint8_t type = event->response_type & 0x7f;
            bool hit = false;
            if (what == What::overlayMapped && type == XCB_MAP_NOTIFY) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                hit = map->override_redirect && coversScreen(map->window);
                if (hit)
                    overlay_ = map->window;
            } else if (what == What::overlayUnmapped && type == XCB_UNMAP_NOTIFY) {
                hit = reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window == overlay_;
            } else if (what == What::clipboardOwned &&
                       type == xfixes_->first_event + XCB_XFIXES_SELECTION_NOTIFY) {
                hit = true;
            }
            free(event);
            if (hit)
                return true;
        }
        return false;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : 0;
        free(reply);
        return found;
    }

    bool coversScreen(xcb_window_t window)
    {
        auto *g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        const bool full = g && g->width == kScreen.width() && g->height == kScreen.height();
        free(g);
        return full;
    }

    xcb_connection_t *c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t clipboard_ = 0;
    const xcb_query_extension_reply_t *xfixes_ = nullptr;
    xcb_key_symbols_t *symbols_ = nullptr;
    xcb_window_t overlay_ = 0;
};

// What the screen shows while measuring: the server's plain background, or noise that no
// PNG compresses (the slowest image to encode).
class NoiseWindow : public QWidget {
public:
    NoiseWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          picture_(kScreen, QImage::Format_RGB32)
    {
        QRandomGenerator random(7);
        for (int y = 0; y < picture_.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(picture_.scanLine(y));
            for (int x = 0; x < picture_.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QRect(QPoint(), kScreen));
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

std::unique_ptr<QProcess> server;
std::unique_ptr<e2e::VistrelApp> app;
std::unique_ptr<Watcher> watcher;
std::unique_ptr<NoiseWindow> noise;

// The resident size of the program in MB (VmRSS).
double residentMb()
{
    QFile status(QStringLiteral("/proc/%1/status").arg(app->pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// Lets the program settle between presses (log writes, the toast), outside the timing.
void settle(int ms)
{
    test::waitUntil([] { return false; }, ms);
}

// One capture from the hotkey to the overlay on screen; closed again with Escape.
double hotkeyToOverlay()
{
    watcher->drain();
    QElapsedTimer clock;
    clock.start();
    watcher->press({XK_Alt_L, XK_a});
    if (!watcher->waitFor(Watcher::What::overlayMapped))
        return -1;
    const double ms = clock.nsecsElapsed() / 1e6;
    watcher->press({XK_Escape});
    watcher->waitFor(Watcher::What::overlayUnmapped);
    settle(150);
    return ms;
}

// The last region (the whole screen) captured with its hotkey, then Return: the time until
// the program owns the clipboard, and until another program has read the whole PNG.
std::pair<double, double> returnToClipboard()
{
    watcher->drain();
    watcher->press({XK_Alt_L, XK_x});
    if (!watcher->waitFor(Watcher::What::overlayMapped))
        return {-1, -1};
    settle(150); // the overlay is up and holds the keyboard
    watcher->drain();
    QElapsedTimer clock;
    clock.start();
    watcher->press({XK_Return});
    if (!watcher->waitFor(Watcher::What::clipboardOwned))
        return {-1, -1};
    const double owned = clock.nsecsElapsed() / 1e6;
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-o")});
    QByteArray png;
    QObject::connect(&xclip, &QProcess::readyReadStandardOutput,
                     [&] { png += xclip.readAllStandardOutput(); });
    test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
    png += xclip.readAllStandardOutput();
    const double read = clock.nsecsElapsed() / 1e6;
    if (!png.startsWith("\x89PNG"))
        return {-1, -1};
    watcher->waitFor(Watcher::What::overlayUnmapped, 1000);
    settle(2200); // until the confirmation toast is gone
    return {owned, read};
}

void BM_HotkeyToOverlayMapped(benchmark::State &state)
{
    for (auto _ : state) {
        const double ms = hotkeyToOverlay();
        if (ms < 0) {
            state.SkipWithError("the overlay did not appear");
            break;
        }
        state.SetIterationTime(ms / 1000);
    }
}

void returnBenchmark(benchmark::State &state, bool owner)
{
    noise->setVisible(state.range(0) == 1);
    settle(300);
    for (auto _ : state) {
        const auto [owned, read] = returnToClipboard();
        if (owned < 0) {
            state.SkipWithError("no PNG on the clipboard");
            break;
        }
        state.SetIterationTime((owner ? owned : read) / 1000);
    }
}

// Argument 0: the server's plain background; 1: full-screen noise.
void BM_ReturnToClipboardOwned(benchmark::State &state)
{
    returnBenchmark(state, true);
}
void BM_ReturnToPngReadByAnotherProgram(benchmark::State &state)
{
    returnBenchmark(state, false);
}

// Ten presses, one sample each, reported as mean, median and spread.
benchmark::internal::Benchmark *tenPresses(benchmark::internal::Benchmark *b)
{
    return b->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMillisecond);
}

BENCHMARK(BM_HotkeyToOverlayMapped)->Apply([](auto *b) { tenPresses(b); });
BENCHMARK(BM_ReturnToClipboardOwned)->ArgName("noise")->Arg(0)->Arg(1)->Apply([](auto *b) {
    tenPresses(b);
});
BENCHMARK(BM_ReturnToPngReadByAnotherProgram)->ArgName("noise")->Arg(0)->Arg(1)->Apply([](auto *b) {
    tenPresses(b);
});

bool startServer()
{
    server = bench::startPrivateXServer();
    return server != nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("VISTREL_BINARY"))
        qputenv("VISTREL_BINARY", QByteArray(VISTREL_SOURCE_DIR) + "/build/vistrel");
    if (!startServer()) {
        std::fputs("bench_latency: could not start Xvfb\n", stderr);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    noise = std::make_unique<NoiseWindow>();
    noise->show();
    watcher = std::make_unique<Watcher>();
    if (!watcher->open()) {
        std::fputs("bench_latency: no XFixes on the server\n", stderr);
        return 1;
    }
    app = std::make_unique<e2e::VistrelApp>();
    // The whole screen as the last region, so Alt+X opens it selected.
    app->setPref(QStringLiteral("lastRegion"),
                 encodeLastRegion({Capturer::displayID(QGuiApplication::primaryScreen()),
                                   QRectF(QPointF(0, 0), QSizeF(kScreen))}));
    if (!app->start()) {
        std::fputs("bench_latency: the program did not start\n", stderr);
        return 1;
    }
    settle(500);
    const double residentAtStart = residentMb();
    // The very first capture after the start, alone.
    std::printf("first capture after the start: hotkey to overlay %.1f ms\n", hotkeyToOverlay());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    settle(3000);
    std::printf("resident memory: %.1f MB after the start, %.1f MB after the captures above\n",
                residentAtStart, residentMb());
    // The settings window, as a second start opens it, and closed again.
    if (app->request(QStringLiteral("settings"))) {
        settle(1500);
        const double open = residentMb();
        for (const e2e::XWindow &window : e2e::visibleWindows()) {
            if (window.pid == app->pid())
                watcher->close(window.id);
        }
        settle(1500);
        std::printf("resident memory: %.1f MB with the settings window open, %.1f MB after it "
                    "closed\n",
                    open, residentMb());
    }

    // What the program itself noted about making the PNGs.
    for (const QString &line : app->logMessages()) {
        if (line.contains(QStringLiteral("剪贴板 PNG")))
            std::printf("%s\n", qPrintable(line));
    }

    app.reset();
    noise.reset();
    watcher.reset();
    server->terminate();
    server->waitForFinished();
    return 0;
}

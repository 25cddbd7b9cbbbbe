// The scrolling capture end to end in one process: a 1280x800 screen of its own Xvfb, a
// window with a fixed header and footer around a 10,000-row page that scrolls by wheel
// clicks, and an automatic capture of the whole window through synthetic clicks. Reports
// the wall time and the frames used; then the work of one step on its own (grab of the
// region, analysis and match of the frame).
//   build/bench/bench_longshot
#include "longshot/LongShotController.h"
#include "longshot/LongShotLog.h"
#include "longshot/Stitcher.h"
#include "platform/ScreenGrabber.h"
#include "programs/NoisePage.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace vistrel;

namespace {

// The window covers the 1280x800 screen asked of Xvfb in startServer, so these sizes and that
// string change together. The header and footer leave 800 - 40 - 30 = 730 rows for the scrolling
// part.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kHeader = 40;
constexpr int kFooter = 30;
constexpr int kPageRows = 10000;

std::unique_ptr<QProcess> server;
QScrollArea *scroll = nullptr;
QWidget *window = nullptr;

bool startServer()
{
    server = std::make_unique<QProcess>();
    server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    // With -displayfd 1 Xvfb picks a free display and writes its number to standard output once it
    // is ready, so the first readable output also means the server can be used.
    if (!server->waitForStarted() || !server->waitForReadyRead(20000))
        return false;
    // The line holds only the number: "7\n" becomes ":7".
    qputenv("DISPLAY", ":" + server->readLine().trimmed());
    return true;
}

QLabel *picture(const QImage &image)
{
    auto *label = new QLabel;
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(image.size());
    return label;
}

void showPage()
{
    window = new QWidget;
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(picture(test::noisePage(kWidth, kHeader, 1, qRgb(0, 40, 120))));
    scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(picture(test::noisePage(kWidth, kPageRows, 2, qRgb(120, 120, 0))));
    scroll->setFixedSize(kWidth, kHeight - kHeader - kFooter);
    // A wheel click moves a scroll bar by single steps times the wheel's line count: with Qt's
    // default of three lines, 3 × 23 = 69 rows.
    scroll->verticalScrollBar()->setSingleStep(23);
    column->addWidget(scroll);
    column->addWidget(picture(test::noisePage(kWidth, kFooter, 3, qRgb(0, 120, 40))));
    window->setFixedSize(kWidth, kHeight);
    window->move(0, 0);
    window->show();
}

// Runs the event loop until the condition holds (at most timeoutMs).
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    // The condition is checked between event loop runs of about 5 ms. A condition that is never
    // true makes this a plain wait during which the window still repaints.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

qsizetype framesInLog()
{
    QFile file(LongShotLog::dir() + QStringLiteral("/longshot.log"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The count relies on the log's wording: without this marker the result stays 0 and the
    // capture benchmark gives up after 10 s.
    return file.readAll().count(QByteArrayLiteral(" 结果 "));
}

void BM_AutomaticCaptureOfTenThousandRows(benchmark::State &state)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    qint64 height = 0;
    for (auto _ : state) {
        scroll->verticalScrollBar()->setValue(0);
        spinUntil([] { return false; }, 200);
        // Emptied so that the height read at the end cannot come from an earlier image; with no
        // image there it is 0.
        QGuiApplication::clipboard()->clear();
        LongShotController::start(screen, QRectF(0, 0, kWidth, kHeight));
        // Automatic mode is switched on only after a first frame is in the log, when the capture
        // is known to be running.
        if (!spinUntil([] { return framesInLog() > 0; }, 10000)) {
            state.SkipWithError("the capture did not start");
            return;
        }
        LongShotController::current()->toggleAuto();
        spinUntil([] { return LongShotController::current() == nullptr; }, 300000);
        height = QGuiApplication::clipboard()->image().height();
        state.counters["frames"] = double(framesInLog());
    }
    state.counters["height"] = double(height);
    // Header and footer count once: 40 + 10000 + 30 = 10070 rows.
    state.counters["expected"] = kHeader + kPageRows + kFooter;
}
// Real time, because much of a capture is waiting, which CPU time would not show.
BENCHMARK(BM_AutomaticCaptureOfTenThousandRows)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// One step's own work, without its waits: grab of the region, analysis and match, on a page
// that moved by 320 rows (40 % of the region) since the last frame.
void BM_StepWork(benchmark::State &state)
{
    ScreenGrabber *grabber = ScreenGrabber::shared();
    Stitcher stitcher;
    const QRect region(0, 0, kWidth, kHeight);
    QString why;
    int offset = 0;
    stitcher.add(grabber->grab(region, false, &why));
    for (auto _ : state) {
        state.PauseTiming();
        // The offsets run 320, 640, up to 8960; the next, 9280 % 9200 = 80, is below 320, which
        // happens only on a wrap. The page can scroll to 10000 - 730 = 9270, so no step is cut
        // short at the end.
        offset = (offset + 320) % (kPageRows - kHeight);
        if (offset < 320) {
            // After the jump back nothing overlaps the last frame, so a new stitcher gets the top
            // of the page as its first frame, outside the measured time.
            stitcher = Stitcher();
            scroll->verticalScrollBar()->setValue(0);
            spinUntil([] { return false; }, 50);
            stitcher.add(grabber->grab(region, false, &why));
            offset = 320;
        }
        scroll->verticalScrollBar()->setValue(offset);
        // Lets the scrolled page reach the screen before the grab.
        spinUntil([] { return false; }, 30);
        state.ResumeTiming();
        const QImage frame = grabber->grab(region, false, &why);
        benchmark::DoNotOptimize(stitcher.add(frame));
    }
}
BENCHMARK(BM_StepWork)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    // Declared first, so the folder outlives the application and is removed last. The variables
    // must be set before QApplication reads its environment, and DISPLAY must name a running
    // server by then.
    QTemporaryDir home;
    for (const char *sub : {"config", "state"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!startServer())
        return 1;
    QApplication app(argc, argv);
    showPage();
    spinUntil([] { return false; }, 500);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Widgets must go before the QApplication; this also deletes the scroll area and the labels,
    // which the window owns through its layout.
    delete window;
    server->terminate();
    server->waitForFinished();
    return 0;
}

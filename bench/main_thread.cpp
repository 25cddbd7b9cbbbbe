// The longest time the main thread is held up while an image is saved, copied, and pasted by
// another program right after the copy, for a 2560 × 1600 screen, a 6000 × 4000 photo and
// scrolling captures of 4000 × 20,000 and 8000 × 40,000 pixels, beside the time of the work
// itself. It starts an Xvfb of its own (the clipboard is the X server's) and keeps every file
// in a private folder:
//   build/bench/bench_main_thread
// While the work runs, a 5 ms timer on the main thread paints a window's worth of
// translucent fill into an image each tick (what a toast or the overlay paints, and a paint
// that Qt's raster engine shares out over Qt's global thread pool) and a toast is on
// screen, as after Return. "stall_ms" is the longest gap between two ticks (the goal is at
// most 50 ms); "work_ms" is the time from the call to the file written (save), to the PNG
// ready (copy: the work pool is idle again) or to the whole PNG in the other program's hands
// (paste). Each case runs once; the largest needs about 5 GB. Figures: bench/main_thread.md.
#include "app/AppDelegate.h"
#include "app/ImageOpener.h"
#include "core/Background.h"
#include "core/Coroutines.h"
#include "core/ExportFormat.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "gfx/InterfaceStyle.h"
#include "gfx/Parallel.h"
#include "longshot/LongResultWindow.h"
#include "longshot/StitchWork.h"
#include "output/Output.h"
#include "output/Toast.h"
#include "overlay/CaptureSession.h"
#include "overlay/OverlayWindow.h"
#include "support/BenchMain.h"
#include "support/ClipboardPaster.h"
#include "support/PrivateXServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace vistrel;

namespace {

std::unique_ptr<QTemporaryDir> folder;

// A photograph's worth of detail: smooth shading with a little sensor noise, so the PNG is
// neither trivial nor all noise.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    QRandomGenerator random(42);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int band = (y / 97) % 256;
        for (int x = 0; x < size.width(); ++x) {
            const quint32 n = random.generate();
            line[x] = qRgb((x / 13 + band + int(n & 7)) & 255, (y / 7 + int((n >> 3) & 7)) & 255,
                           ((x + y) / 29 + int((n >> 6) & 7)) & 255);
        }
    }
    return image;
}

// Ticks on the main thread, painting each time, and keeps the longest gap between ticks.
class StallMeter {
public:
    StallMeter() : canvas_(1200, 800, QImage::Format_ARGB32_Premultiplied)
    {
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            {
                QPainter painter(&canvas_);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setBrush(QColor(30, 30, 30, 200));
                painter.drawRoundedRect(QRectF(canvas_.rect()).adjusted(1, 1, -1, -1), 12, 12);
            }
            const qint64 now = clock_.elapsed();
            if (last_ >= 0)
                longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        ticker_.start(5);
    }
    bool ticking() const { return last_ >= 0; }
    qint64 longestMs() const { return longest_; }

private:
    QImage canvas_;
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
};

// Nothing of the last case still running or on screen; then the case's time runs again.
void settleThenResume(benchmark::State &state)
{
    workPool()->waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    Toast::dismiss();
    QApplication::processEvents();
    state.ResumeTiming();
}

// Runs the event loop until `done` says yes.
void runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(2);
    loop.exec();
}

enum Work { save = 0, copy = 1, paste = 2 };

// Arguments: width, height, work.
void BM_MainThread(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const auto work = Work(state.range(2));
    for (auto _ : state) {
        state.PauseTiming();
        QImage image = photo(size);
        if (image.isNull()) {
            state.SkipWithError("no memory for the image");
            return;
        }
        settleThenResume(state);

        StallMeter meter;
        runUntil([&] { return meter.ticking(); });
        QElapsedTimer clock;
        clock.start();
        bool finished = false;
        std::unique_ptr<test::ClipboardPaster> paster;
        if (work == save) {
            launch(Output::save(image), qApp,
                   [&](const std::optional<QString> &) { finished = true; });
        } else {
            Output::copy(image, 1);
            if (work == paste)
                paster = std::make_unique<test::ClipboardPaster>("image/png", 600000);
        }
        Toast::show(QStringLiteral("已复制到剪贴板"));
        // The caller lets go of the image, as a finished capture does.
        image = QImage();
        runUntil([&] {
            if (work == save)
                return finished;
            if (work == paste)
                return paster->done();
            return workPool()->activeThreadCount() == 0;
        });
        const qint64 workMs = clock.elapsed();
        const qint64 stall = meter.longestMs();
        qint64 pastedBytes = 0;
        if (paster)
            pastedBytes = paster->result().size();
        state.counters["stall_ms"] = double(stall);
        state.counters["work_ms"] = double(workMs);
        if (work == paste)
            state.counters["pasted_MB"] = double(pastedBytes) / (1024 * 1024);
        if (work == paste && pastedBytes == 0)
            state.SkipWithError("the paste got nothing");
        for (const QString &name : QDir(folder->path()).entryList(QDir::Files))
            QFile::remove(folder->filePath(name));
    }
}

// One scrolling capture of a photograph's worth of page: `frames` grabs of the region, each
// scrolled 120 rows further, stitched one after another as the capture's step does (analysis,
// match, append and the preview), 120 ms apart, the preview shown in a label. Arguments:
// width, height of the region, where (0: on the main thread, as the step did before; 1: on
// the work pool, delivered back to the main thread). "stall_ms" is the longest gap between
// two ticks over the whole capture, "frame_ms" the mean time from a grab to its verdict.
void BM_ScrollingFrames(benchmark::State &state)
{
    constexpr int kFrames = 25;
    constexpr int kScroll = 120;
    const QSize region(int(state.range(0)), int(state.range(1)));
    const bool onPool = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QImage page = photo(QSize(region.width(), region.height() + kFrames * kScroll));
        if (page.isNull()) {
            state.SkipWithError("no memory for the page");
            return;
        }
        workPool()->waitForDone();
        QLabel preview;
        preview.resize(260, 360);
        preview.show();
        QApplication::processEvents();
        state.ResumeTiming();

        StallMeter meter;
        runUntil([&] { return meter.ticking(); });
        Stitcher stitcher;
        QObject receiver;
        qint64 stitchingMs = 0;
        int appended = 0;
        for (int i = 0; i < kFrames; ++i) {
            longshot::StitchInput input;
            // A grab of its own, as the screen gives it.
            input.grab = page.copy(0, i * kScroll, region.width(), region.height());
            input.previewBox = preview.size();
            QElapsedTimer clock;
            clock.start();
            std::optional<longshot::StitchOutput> out;
            if (onPool) {
                runThen(
                    &receiver, [&stitcher, input] { return longshot::stitchGrab(stitcher, input); },
                    [&out](longshot::StitchOutput done) { out = std::move(done); });
                runUntil([&] { return out.has_value(); });
            } else {
                out = longshot::stitchGrab(stitcher, input);
            }
            stitchingMs += clock.elapsed();
            if (out->result.kind == Stitcher::Result::Kind::Appended)
                ++appended;
            if (!out->preview.isNull())
                preview.setPixmap(QPixmap::fromImage(out->preview));
            // The next step comes with the capture's timer.
            QElapsedTimer gap;
            gap.start();
            runUntil([&] { return gap.elapsed() >= 120; });
        }
        state.counters["stall_ms"] = double(meter.longestMs());
        state.counters["frame_ms"] = double(stitchingMs) / kFrames;
        if (appended != kFrames - 1)
            state.SkipWithError("the frames did not stitch");
    }
    state.SetLabel(onPool ? "pool" : "main thread");
}

// The end of a scrolling capture of a tall page: the grabs of 21 screens of the region, each
// scrolled half a region further, are stitched first; then the finish as Return makes it: the
// whole image put together (with its copy scaled for the result window), copied, and the
// result window shown with its toast. Arguments: width, height of the region, where the image
// is put together (0: on the main thread, as the end did before; 1: on the work pool, handed
// back to the main thread, as the end does now). "stall_ms" is the longest gap between two
// ticks from the finish until the window has been on the screen for half a second,
// "finish_ms" the time from the finish to the window on the screen.
void BM_ScrollingFinish(benchmark::State &state)
{
    const QSize region(int(state.range(0)), int(state.range(1)));
    const int scroll = region.height() / 2;
    const int frames = 42;
    const bool onPool = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto stitcher = std::make_shared<Stitcher>();
        int appended = 0;
        {
            const QImage page = photo(QSize(region.width(), region.height() + frames * scroll));
            if (page.isNull()) {
                state.SkipWithError("no memory for the page");
                return;
            }
            for (int i = 0; i < frames; ++i) {
                longshot::StitchInput input;
                input.grab = page.copy(0, i * scroll, region.width(), region.height());
                if (longshot::stitchGrab(*stitcher, input).result.kind ==
                    Stitcher::Result::Kind::Appended)
                    ++appended;
            }
        }
        if (appended != frames - 1) {
            state.SkipWithError("the frames did not stitch");
            return;
        }
        settleThenResume(state);

        StallMeter meter;
        runUntil([&] { return meter.ticking(); });
        QElapsedTimer clock;
        clock.start();
        const auto shownSize = [where = LongResultWindow::place()](QSize pixels) {
            return LongResultWindow::shownPixels(pixels, 1, where);
        };
        QPointer<LongResultWindow> window;
        QSize size;
        const auto show = [&](longshot::FinishedImage done) {
            size = done.image.size();
            Output::copy(done.image, 1);
            window = LongResultWindow::show(done.image, 1, false, LongShotEnd::Finished,
                                            std::move(done.shown));
        };
        QObject receiver;
        if (onPool) {
            runThen(
                &receiver,
                [stitcher, shownSize] {
                    return longshot::finishImage(*stitcher, false, shownSize);
                },
                show);
        } else {
            show(longshot::finishImage(*stitcher, false, shownSize));
        }
        runUntil([&] {
            return window && window->windowHandle() && window->windowHandle()->isExposed();
        });
        const qint64 finishMs = clock.elapsed();
        QElapsedTimer shown;
        shown.start();
        runUntil([&] { return shown.elapsed() >= 500; });
        state.counters["stall_ms"] = double(meter.longestMs());
        state.counters["finish_ms"] = double(finishMs);
        state.counters["image_rows"] = double(size.height());
        state.PauseTiming();
        if (window)
            window->close();
        stitcher.reset();
        workPool()->waitForDone();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(onPool ? "pool" : "main thread");
}

// Opens the image as the menu's "open image" does and waits until its overlay has been on
// the screen for `forMs`; the time from the call to then, less `forMs`.
qint64 openAndShow(const QString &path, qint64 forMs)
{
    QElapsedTimer clock;
    clock.start();
    // As the opener does once a file is chosen.
    runThen(
        qApp, [path] { return ImageOpener::decode(path); },
        [](const ImageOpener::Decoded &decoded) { CaptureSession::startEditing(decoded.image); });
    QElapsedTimer shown;
    runUntil([&] {
        const CaptureSession *session = CaptureSession::current();
        const bool up = session && !session->windows().isEmpty() &&
                        std::all_of(session->windows().begin(), session->windows().end(),
                                    [](const QWidget *w) { return w->isVisible(); });
        if (up && !shown.isValid())
            shown.start();
        return shown.isValid() && shown.elapsed() >= forMs;
    });
    const qint64 ms = clock.elapsed() - forMs;
    if (CaptureSession *session = CaptureSession::current())
        session->end();
    runUntil([] { return CaptureSession::current() == nullptr; });
    return ms;
}

// Writes a photograph's worth of image of this size as a PNG stored without compression, so
// that most of the time of an open is not the inflating.
bool writeOpenedImage(QSize size, const QString &path)
{
    const QImage image = photo(size);
    return !image.isNull() && image.save(path, "PNG", 100);
}

// The first open in a fresh process, in a process of its own (this program again with
// --first-open PATH, on the same X server): the program's start (the application's delegate,
// as the real program starts it), the pause a user needs to reach the file in the dialog,
// then the open. Prints its figures on one line: "stall_ms work_ms start_stall_ms", the last
// the longest gap between ticks over the pause after the start.
constexpr qint64 kUserPauseMs = 1500;

int firstOpenChild(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    InterfaceStyle::install();
    gfx::setParallelRunner({workPool()->maxThreadCount(), &forEachOnPool});
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    ImageOpener::allowLargestImages();
    AppDelegate delegate;
    delegate.start();
    qint64 startStall = 0;
    {
        StallMeter meter;
        QElapsedTimer pause;
        pause.start();
        runUntil([&] { return pause.elapsed() >= kUserPauseMs; });
        startStall = meter.longestMs();
    }
    StallMeter meter;
    runUntil([&] { return meter.ticking(); });
    const qint64 openMs = openAndShow(path, 500);
    std::printf("%lld %lld %lld\n", static_cast<long long>(meter.longestMs()),
                static_cast<long long>(openMs), static_cast<long long>(startStall));
    return 0;
}

// Opening an image to annotate it, as the status menu's "open image" does after the file
// dialog: the file read on the pool, then the overlay with the image fitted to the screen,
// until it has been on the screen for half a second. Arguments: width, height, fresh (0: after
// one small image was opened in this process, the overlay's windows and bar made and painted
// once; 1: the first open in a fresh process of the program, 1.5 s after its start, where it
// also reports "start_stall_ms", the longest gap between ticks over those 1.5 s).
void BM_OpenImage(benchmark::State &state)
{
    ImageOpener::allowLargestImages();
    const QSize size(int(state.range(0)), int(state.range(1)));
    const bool fresh = state.range(2) != 0;
    state.SetLabel(fresh ? "first open in a fresh process" : "after a small open");
    // What the program has done once before, whatever it opens: the overlay windows made at
    // its start, a first overlay shown with its bar.
    static bool warm = false;
    if (!fresh && !warm) {
        CaptureSession::prepare();
        const QString path = folder->filePath(QStringLiteral("small.png"));
        photo(QSize(640, 480)).save(path);
        openAndShow(path, 500);
        QFile::remove(path);
        warm = true;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = folder->filePath(QStringLiteral("opened.png"));
        if (!writeOpenedImage(size, path)) {
            state.SkipWithError("could not write the image");
            return;
        }
        workPool()->waitForDone();
        QApplication::processEvents();
        state.ResumeTiming();

        if (fresh) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--first-open"), path});
            const bool ended = child.waitForFinished(300000);
            // The figures are the last line it prints.
            const QList<QByteArray> figures =
                child.readAllStandardOutput().trimmed().split('\n').constLast().split(' ');
            if (!ended || child.exitCode() != 0 || figures.size() != 3) {
                state.SkipWithError("the fresh process did not open the image");
                return;
            }
            state.counters["stall_ms"] = figures[0].toDouble();
            state.counters["work_ms"] = figures[1].toDouble();
            state.counters["start_stall_ms"] = figures[2].toDouble();
        } else {
            StallMeter meter;
            runUntil([&] { return meter.ticking(); });
            const qint64 openMs = openAndShow(path, 500);
            state.counters["stall_ms"] = double(meter.longestMs());
            state.counters["work_ms"] = double(openMs);
        }
        QFile::remove(path);
    }
}

// The image types a paste may ask for besides image/png, as the clipboard offers them.
const char *const kPasteTypes[] = {"image/bmp",  "image/jpeg",
                                   "image/tiff", "image/x-portable-pixmap",
                                   "image/webp", "application/x-qt-image"};

// Another program pastes the copied image as one of the other types, once its PNG is
// ready. Arguments: width, height, the type's index in kPasteTypes.
void BM_PasteOtherType(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const char *type = kPasteTypes[state.range(2)];
    state.SetLabel(type);
    // A conversion decodes the PNG first: as large a bitmap as the program allows at its
    // start.
    ImageOpener::allowLargestImages();
    for (auto _ : state) {
        state.PauseTiming();
        QImage image = photo(size);
        if (image.isNull()) {
            state.SkipWithError("no memory for the image");
            return;
        }
        Output::copy(image, 1);
        image = QImage();
        runUntil([] { return workPool()->activeThreadCount() == 0; });
        QApplication::processEvents();
        state.ResumeTiming();

        StallMeter meter;
        runUntil([&] { return meter.ticking(); });
        QElapsedTimer clock;
        clock.start();
        test::ClipboardPaster paster(type, 600000);
        runUntil([&] { return paster.done(); });
        state.counters["stall_ms"] = double(meter.longestMs());
        state.counters["work_ms"] = double(clock.elapsed());
        const qint64 pastedBytes = paster.result().size();
        state.counters["pasted_MB"] = double(pastedBytes) / (1024 * 1024);
        if (pastedBytes == 0)
            state.SkipWithError("the paste got nothing");
    }
}

} // namespace

BENCHMARK(BM_ScrollingFrames)
    ->ArgNames({"width", "height", "pool"})
    ->ArgsProduct({{1280}, {800}, {0, 1}})
    ->ArgsProduct({{2560}, {1440}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ScrollingFinish)
    ->ArgNames({"width", "height", "pool"})
    ->ArgsProduct({{1280}, {800}, {0, 1}})
    ->ArgsProduct({{2560}, {1440}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OpenImage)
    ->ArgNames({"width", "height", "fresh"})
    ->ArgsProduct({{8000}, {8000}, {1, 0}})
    ->ArgsProduct({{4000}, {20000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MainThread)
    ->ArgNames({"width", "height", "work"})
    ->ArgsProduct({{2560}, {1600}, {save, copy, paste}})
    ->ArgsProduct({{6000}, {4000}, {save, copy, paste}})
    ->ArgsProduct({{4000}, {20000}, {save, copy, paste}})
    ->ArgsProduct({{8000}, {40000}, {save, copy, paste}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PasteOtherType)
    ->ArgNames({"width", "height", "type"})
    ->ArgsProduct({{2560}, {1600}, {0, 1, 2, 3, 4, 5}})
    ->ArgsProduct({{8000}, {8000}, {0, 1, 2, 3, 4, 5}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--first-open") == 0)
        return firstOpenChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    folder = std::make_unique<QTemporaryDir>();
    const QByteArray base = folder->path().toUtf8();
    qputenv("HOME", base);
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_STATE_HOME", base + "/state");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    const std::unique_ptr<QProcess> server = bench::startPrivateXServer();
    if (!server) {
        std::fputs("bench_main_thread: could not start Xvfb\n", stderr);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return bench::runPaintingBenchmarks<QApplication>(argc, argv, [] {
        Prefs::setSaveDir(folder->path());
        Prefs::setExportFormat(ExportFormat::png);
        // What the process does once, whatever it copies: the toast's first layout and
        // paint, the clipboard's first ownership.
        QImage small(64, 64, QImage::Format_RGB32);
        small.fill(Qt::gray);
        Output::copy(small, 1);
        Toast::show(QStringLiteral("已复制到剪贴板"));
        QElapsedTimer settle;
        settle.start();
        runUntil([&] { return settle.elapsed() > 500; });
    });
}

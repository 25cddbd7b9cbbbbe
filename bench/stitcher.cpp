// Speed and memory of the scrolling-capture stitcher. The capture timer ticks every
// 0.12 s; one analysis plus one match has to stay far below that.
#include "longshot/Stitcher.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace vistrel;

namespace {

constexpr int HeaderRows = 60;
constexpr int FooterRows = 24;

quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// One row of an endless document page: lines of blocky glyphs, a blank gap every few rows.
void pageRow(quint32 *row, int width, qint64 pageRow, quint64 seed)
{
    const quint32 paper = 0x00f8f8f4; // as grabbed: fourth byte 0
    const quint64 line = quint64(pageRow) / 20;
    const bool gap = pageRow % 20 >= 16;
    const quint32 ink = quint32(mix(line ^ seed) & 0x7c7c7c);
    for (int x = 0; x < width; ++x)
        row[x] = paper;
    if (gap)
        return;
    for (int cell = 0; cell * 3 + 3 <= width - 40; ++cell) {
        if (mix(quint64(pageRow) * 1000003u + quint64(cell) + seed) % 3 == 0)
            row[40 + cell * 3] = row[41 + cell * 3] = row[42 + cell * 3] = ink;
    }
}

// What the screen shows with the page scrolled down by offset rows: a toolbar, the page,
// a status bar. Spinner columns at the right change with every capture when asked; panel
// columns at the left stand still.
QImage screenAt(int width, int height, qint64 offset, int spinnerColumns = 0, quint64 tick = 0,
                int panelColumns = 0)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        if (y < HeaderRows)
            pageRow(row, width, y, 77);
        else if (y >= height - FooterRows)
            pageRow(row, width, y, 99);
        else
            pageRow(row, width, offset + y - HeaderRows, 1);
        for (int x = width - spinnerColumns; x < width; ++x)
            row[x] = quint32(mix(tick * 7919 + quint64(y) * 131 + quint64(x)) & 0xffffff);
        if (panelColumns > 0)
            pageRow(row, panelColumns, y, 55);
    }
    return image;
}

std::string setSize(benchmark::State &state, int &width, int &height)
{
    width = int(state.range(0));
    height = int(state.range(1));
    const std::string label = std::to_string(width) + "x" + std::to_string(height);
    state.SetLabel(label);
    return label;
}

void BM_AnalyseFrame(benchmark::State &state)
{
    int w, h;
    setSize(state, w, h);
    const QImage screen = screenAt(w, h, 0);
    const Stitcher stitcher;
    for (auto _ : state) {
        std::optional<Stitcher::Frame> frame = stitcher.makeFrame(screen);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_AnalyseFrame)->Args({1280, 800})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

// Matching (and appending) one frame against the previous one; the frames are analysed
// beforehand. kind 0: plain scroll (exact search), 1: an animated spinner defeats the
// exact search (tolerant search), 2: an overshoot that nothing matches (both tolerant
// searches, the dearest case), 3: a scroll beside a panel that stands still (the columns
// that moved analysed and searched on their own).
void BM_Match(benchmark::State &state)
{
    int w, h;
    const std::string size = setSize(state, w, h);
    const int kind = int(state.range(2));
    const int spinner = kind == 1 ? w / 16 : 0;
    const int shift = kind == 2 ? h : 120;
    const int panel = kind == 3 ? w / 5 : 0;
    Stitcher analyser;
    const Stitcher::Frame previous = *analyser.makeFrame(screenAt(w, h, 0, spinner, 1, panel));
    const Stitcher::Frame next = *analyser.makeFrame(screenAt(w, h, shift, spinner, 2, panel));
    const Stitcher::Result expected =
        kind == 2 ? Stitcher::Result::noMatch() : Stitcher::Result::appended(shift);
    for (auto _ : state) {
        state.PauseTiming();
        Stitcher stitcher;
        stitcher.addFrame(previous);
        Stitcher::Frame frame = next;
        state.ResumeTiming();
        const Stitcher::Result result = stitcher.addFrame(std::move(frame));
        if (!(result == expected))
            state.SkipWithError(("unexpected " + result.name()).toStdString().c_str());
    }
    const char *kinds[] = {" exact", " tolerant", " unmatched", " beside a panel"};
    state.SetLabel(size + kinds[kind]);
}
BENCHMARK(BM_Match)
    ->ArgsProduct({{1280}, {800}, {0, 1, 2, 3}})
    ->ArgsProduct({{2560}, {1440}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// One timer tick of a manual capture: a grab analysed and matched.
void BM_AddGrab(benchmark::State &state)
{
    int w, h;
    setSize(state, w, h);
    const QImage previous = screenAt(w, h, 0);
    const QImage next = screenAt(w, h, 120);
    for (auto _ : state) {
        state.PauseTiming();
        Stitcher stitcher;
        stitcher.add(previous);
        state.ResumeTiming();
        benchmark::DoNotOptimize(stitcher.add(next));
    }
}
BENCHMARK(BM_AddGrab)->Args({1280, 800})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

// A stitcher holding at least `rows` rows of 1280x800 captures, scrolled 500 rows a time
// (about as far as a match can reach with 716 rows of page on screen).
bool stitchUpTo(Stitcher &stitcher, int rows)
{
    qint64 offset = 0;
    stitcher.add(screenAt(1280, 800, offset));
    while (stitcher.totalHeight() < rows) {
        offset += 500;
        if (stitcher.add(screenAt(1280, 800, offset)) != Stitcher::Result::appended(500))
            return false;
    }
    return true;
}

void BM_Assemble20000Rows(benchmark::State &state)
{
    const bool take = state.range(0) != 0;
    Stitcher kept;
    if (!take && !stitchUpTo(kept, 20000)) {
        state.SkipWithError("the captures did not stitch");
        return;
    }
    for (auto _ : state) {
        if (take) {
            state.PauseTiming();
            kept = Stitcher();
            if (!stitchUpTo(kept, 20000)) {
                state.SkipWithError("the captures did not stitch");
                return;
            }
            state.ResumeTiming();
        }
        const QImage image = take ? kept.takeImage() : kept.makeImage();
        benchmark::DoNotOptimize(image.constBits());
        state.counters["rows"] = image.height();
    }
    state.SetLabel(take ? "takeImage" : "makeImage");
}
BENCHMARK(BM_Assemble20000Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

qint64 statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size()));
    }
    return -1;
}

// The peak memory of a whole 60,000-row capture at 1280 wide, measured in a child process
// of its own so that the high-water mark is this capture's alone. mode 0: the final image
// taken (rows released while it is filled); mode 1: made while the stitcher keeps its rows.
void BM_PeakMemory60000Rows(benchmark::State &state)
{
    const bool take = state.range(0) == 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            { // reset the high-water mark to what the process holds now
                std::ofstream clear("/proc/self/clear_refs");
                clear << "5";
            }
            const qint64 base = statusKiB("VmRSS");
            QElapsedTimer timer;
            Stitcher stitcher;
            if (!stitchUpTo(stitcher, 60000))
                _exit(1);
            const qint64 stitchedPeak = statusKiB("VmHWM");
            timer.start();
            const QImage image = take ? stitcher.takeImage() : stitcher.makeImage();
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            const qint64 peak = statusKiB("VmHWM");
            double values[5] = {double(base), double(stitchedPeak), double(peak),
                                double(image.sizeInBytes()) / 1024.0, seconds};
            if (write(fds[1], values, sizeof values) != sizeof values)
                _exit(1);
            _exit(0);
        }
        close(fds[1]);
        double values[5] = {};
        const bool ok = read(fds[0], values, sizeof values) == sizeof values;
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!ok || values[0] < 0 || values[2] < 0) {
            state.SkipWithError("no measurement from the child process");
            return;
        }
        state.SetIterationTime(values[4]);
        state.counters["result_MiB"] = values[3] / 1024.0;
        state.counters["stitching_peak_MiB"] = (values[1] - values[0]) / 1024.0;
        state.counters["peak_MiB"] = (values[2] - values[0]) / 1024.0;
        state.counters["peak_per_result"] = (values[2] - values[0]) / values[3];
    }
    state.SetLabel(take ? "takeImage" : "makeImage");
}
BENCHMARK(BM_PeakMemory60000Rows)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

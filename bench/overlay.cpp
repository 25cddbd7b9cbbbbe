// What a capture costs on the main thread once the screens are grabbed, for one 2560 × 1600
// screen: dimming the screenshot, building the overlay view, its first full paint, the
// repaint after one pointer move, and the finished image with and without effects.
#include "overlay/ClosureView.h"
#include "overlay/FinalRender.h"
#include "overlay/OverlayView.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>

#include <benchmark/benchmark.h>

using namespace vistrel;

namespace {

// Opaque noise from a fixed seed, so each run works on the same pixels; made at the first call,
// then shared by reference.
const QImage &screenshot()
{
    static const QImage image = [] {
        QImage made(2560, 1600, QImage::Format_RGB32);
        QRandomGenerator random(3);
        for (int y = 0; y < made.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(made.scanLine(y));
            for (int x = 0; x < made.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        return made;
    }();
    return image;
}

// At scale 1, with a frame as large as the image, one point is one pixel whatever the size of the
// real primary screen.
ScreenShot shot()
{
    ScreenShot s(QGuiApplication::primaryScreen(), 1, screenshot());
    s.frame = QRect(0, 0, 2560, 1600);
    return s;
}

void BM_Dim(benchmark::State &state)
{
    // Into the bitmap an overlay window keeps between captures.
    QImage kept(screenshot().size(), QImage::Format_RGB32);
    // Writing every pixel here touches the bitmap's memory before the clock runs, so the loop
    // doesn't pay for its first use.
    kept.fill(Qt::black);
    for (auto _ : state) {
        QImage dim = OverlayView::dimmed(screenshot(), &kept);
        benchmark::DoNotOptimize(dim);
    }
}

void BM_DimFreshMemory(benchmark::State &state)
{
    for (auto _ : state) {
        QImage dim = OverlayView::dimmed(screenshot());
        benchmark::DoNotOptimize(dim);
    }
}

void BM_BuildView(benchmark::State &state)
{
    QImage kept(screenshot().size(), QImage::Format_RGB32);
    kept.fill(Qt::black);
    for (auto _ : state) {
        // Building and destroying the view both count, as does making its ScreenShot; kept must
        // outlive the view that is given its address.
        OverlayView view(shot(), {}, nullptr, &kept);
        benchmark::DoNotOptimize(view.toolbar());
    }
}

void BM_FirstPaint(benchmark::State &state)
{
    OverlayView view(shot(), {}, nullptr);
    QImage target(2560, 1600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        view.render(&target);
}

void BM_PointerMove(benchmark::State &state)
{
    OverlayView view(shot(), {}, nullptr);
    QImage target(2560, 1600, QImage::Format_ARGB32_Premultiplied);
    // This full paint keeps the work of a first one out of the move's time.
    view.render(&target);
    qreal x = 600;
    for (auto _ : state) {
        // Read before the pointer moves, since afterwards the old place is gone and its area would
        // be missing from dirty.
        const QRect before = view.magnifierView()->geometry();
        // Runs in steps of 3 from 600 to 1803, the first value above 1800, then starts again at
        // 600, so the pointer stays on the screen.
        x = x > 1800 ? 600 : x + 3;
        view.machine().pointerMoved({x, 800});
        // What the window repaints: the magnifier's old and new places.
        const QRegion dirty = QRegion(before) + QRegion(view.magnifierView()->geometry());
        view.render(&target, QPoint(), dirty);
    }
}

void BM_FinalImage(benchmark::State &state)
{
    FinalRenderInput in;
    in.screenshot = screenshot();
    in.scale = 1;
    in.bounds = {2560, 1600};
    in.selection = QRectF(300, 200, 1600, 1000);
    // Argument 0 turns effects off, though corner is set; 1 turns them on without a shadow, 2 with
    // one.
    in.effects = state.range(0) != 0;
    in.corner = 12;
    in.shadowOn = state.range(0) == 2;
    for (auto _ : state) {
        std::optional<QImage> out = renderFinal(in);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(state.range(0) == 0   ? "plain"
                   : state.range(0) == 1 ? "corners"
                                         : "corners+shadow");
}

} // namespace

BENCHMARK(BM_Dim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DimFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinalImage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The overlay view is a widget, so it needs a QApplication, not just a QGuiApplication.
int main(int argc, char **argv)
{
    return vistrel::bench::runPaintingBenchmarks<QApplication>(argc, argv);
}

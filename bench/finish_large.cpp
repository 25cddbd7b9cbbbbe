// Finishing a very large opened image (a scrolling capture of 8192 × 60,000 or 1920 × 30,000
// pixels, shown fitted to a 1280 × 800 screen) with rounded corners, with and without the
// shadow: the time of each step, which of them runs on the main thread (only the annotations,
// none here), and the memory the process holds at its peak, above the opened image itself
// (the high-water mark of the resident set, reset before each run). The shadow is laid the
// lean way (in place, from a coarser mask) or, for comparison, the fine way on a second
// bitmap that screen-sized results keep. Each case runs once; they need up to 9 GB:
//   build/bench/bench_finish_large --benchmark_filter=BM_Finish
//
// Measured here (8-core machine busy with other builds, 2026-12; "fine" is the shadow drawn
// on a second bitmap, as every result was before; process peak from /usr/bin/time -v):
//   case                      shadow  time (s)  effects (s)  peak above image  process peak
//   8192 × 60,000, fine       yes     18.7      15.7         6.69 GB           8.79 GB
//   8192 × 60,000, lean       yes      4.2       1.6         2.18 GB           4.17 GB
//   8192 × 60,000             no       2.4       0.01        1.88 GB           3.86 GB
//   1920 × 30,000, fine       yes      4.4       3.0         0.86 GB           1.13 GB
//   1920 × 30,000, lean       yes      0.55      0.26        0.28 GB           0.53 GB
// The output is 1.89 GB (8250 × 60,058 with the shadow's margin) and 0.23 GB. None of it
// runs on the main thread any more, which before waited for all of it.
#include "overlay/FinalRender.h"
#include "overlay/Presentation.h"
#include "support/BenchMain.h"
#include "support/ProcStatus.h"

#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

using namespace vistrel;
using vistrel::bench::peakMB;
using vistrel::bench::residentMB;

namespace {

// Lets the high-water mark start again from what is resident now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Arguments: width, height, shadow (0/1), fine shadow (0/1).
void BM_Finish(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        state.SkipWithError("no memory for the image");
        return;
    }
    // Rows of colour: the whole image is touched, as a decoded file is.
    for (int y = 0; y < size.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), size.width(),
                    qRgb(y % 256, (y / 256) % 256, 128));
    FinalRenderInput in;
    in.bounds = {1280, 800};
    in.scale = 1;
    const std::optional<OpenedImageLayout> layout = openedImageLayout(in.bounds, 1, size);
    if (!layout) {
        state.SkipWithError("the image does not open");
        return;
    }
    in.opened = PlacedImage{image, layout->imageRect};
    in.selection = layout->imageRect;
    in.canvas = openedImageBackdrop();
    in.effects = true;
    in.corner = 8;
    in.shadowOn = state.range(2) != 0;
    if (state.range(3) != 0)
        in.leanShadowFrom = std::numeric_limits<qint64>::max();
    for (auto _ : state) {
        const double before = residentMB();
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        std::optional<FinalCanvas> canvas = renderFinalBase(in);
        const qint64 baseMs = clock.restart();
        if (canvas)
            drawFinalAnnotations(*canvas, in);
        const qint64 annotationsMs = clock.restart();
        std::optional<QImage> out =
            canvas ? finishFinalImage(std::move(*canvas), in) : std::optional<QImage>();
        const qint64 effectsMs = clock.elapsed();
        if (!out) {
            state.SkipWithError("no image");
            return;
        }
        state.counters["base_ms"] = double(baseMs);
        state.counters["main_thread_ms"] = double(annotationsMs);
        state.counters["effects_ms"] = double(effectsMs);
        state.counters["peak_above_image_MB"] = peakMB() - before;
        state.counters["output_MB"] = double(out->sizeInBytes()) / (1024 * 1024);
        state.SetLabel(QStringLiteral("%1x%2").arg(out->width()).arg(out->height()).toStdString());
    }
}

} // namespace

BENCHMARK(BM_Finish)
    ->Args({8192, 60000, 1, 0})
    ->Args({8192, 60000, 1, 1})
    ->Args({8192, 60000, 0, 0})
    ->Args({1920, 30000, 1, 0})
    ->Args({1920, 30000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return vistrel::bench::runPaintingBenchmarks(argc, argv);
}

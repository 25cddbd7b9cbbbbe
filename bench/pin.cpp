// One wheel step of a pin: the pinned capture scaled to its new size on screen. A 4K capture
// at scale 2 pinned at 1920 × 1080 points on a screen of scale 1, zoomed by one notch each
// time (the pin rescales once per size, not on every repaint).
#include "gfx/ScaledPixmap.h"
#include "pin/PinGeometry.h"
#include "support/BenchMain.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace vistrel;

namespace {

QImage capture()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    for (int i = 0; i < 24; ++i)
        p.fillRect(80 + i * 150, 200 + (i % 6) * 300, 120, 240, QColor::fromHsv(i * 15, 160, 220));
    return image;
}

void BM_PinWheelStep(benchmark::State &state)
{
    static const QImage image = capture();
    const QSizeF base = pinBaseSize(image.size(), 2, {1920, 1080});
    gfx::ScaledPixmap shown;
    shown.setImage(image);
    qreal zoom = qreal(state.range(0)) / 100;
    for (auto _ : state) {
        // Alternate between two neighbouring notches, so every step is a new size.
        zoom = clampPinZoom(wheelZoom(zoom, zoom > qreal(state.range(0)) / 100 ? -1 : 1, false));
        const QPixmap &pixmap = shown.at(base * zoom, 1);
        benchmark::DoNotOptimize(pixmap);
    }
}

} // namespace

BENCHMARK(BM_PinWheelStep)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->ArgName("zoom%")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return vistrel::bench::runPaintingBenchmarks(argc, argv);
}

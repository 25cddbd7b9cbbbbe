// One framed render of a full-HD capture for every frame style, on a gradient backdrop
// (the shell window renders on every picker change, on the main thread).
#include "shell/Shell.h"
#include "gfx/Pixels.h"
#include "support/BenchMain.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace vistrel;

namespace {

QImage capture()
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.fillRect(0, 0, 1920, 90, QColor(40, 110, 200));
    for (int i = 0; i < 12; ++i)
        p.fillRect(120 + i * 140, 200 + (i % 4) * 180, 110, 140, QColor::fromHsv(i * 30, 160, 220));
    return image;
}

void BM_ShellRender(benchmark::State &state)
{
    static const QImage image = capture();
    const auto style = ShellStyle(state.range(0));
    const qreal scale = qreal(state.range(1));
    for (auto _ : state) {
        std::optional<QImage> out = Shell::render(image, scale, style, ShellBackground::Grape);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(shellStyleName(style).toStdString());
}

// The soft shadow under a phone frame around a full-HD capture: a rounded slab of about
// 2400 × 1200 pixels, blurred as a 28-point shadow is.
void BM_ShadowImage(benchmark::State &state)
{
    QImage shape(2530, 1270, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(46, 46, 2437, 1177), 190, 190);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(gfx::shadowImage(shape, 14, QColor(0, 0, 0, 89)));
}
BENCHMARK(BM_ShadowImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK(BM_ShellRender)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2}})
    ->ArgNames({"style", "scale"})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return vistrel::bench::runPaintingBenchmarks(argc, argv);
}

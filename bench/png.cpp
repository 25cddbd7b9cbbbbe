// Full-screen PNG encoding as a save (standard) and as the clipboard's PNG (fast), for
// photo-like and interface-like screens at 1280x800 and 2560x1600, beside libpng on one
// thread with its default settings (zlib 6, every filter) and with scrot's (zlib level 2
// for its default quality 75, every filter). Counters: the file's size in KB.

#include "core/ImageEncoders.h"
#include "support/BenchMain.h"
#include "support/LibpngReference.h"

#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

using namespace vistrel;

namespace {

// The values become benchmark arguments, so their order must match the label photo0_ui1 in sizes.
enum Content { photo, interface };

QImage makeScreen(int width, int height, Content content)
{
    QImage shot(width, height, QImage::Format_RGB32);
    if (content == photo) {
        // Smooth shapes with sensor-like noise: what a wallpaper or a photo in a window is.
        quint32 seed = 11;
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(shot.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // Unsigned overflow wraps, so n runs from -4 to 3 and is the same in each run.
                // From 11 the first step gives 1032213998, whose top three bits are 1, so n is -3.
                seed = seed * 1664525u + 1013904223u;
                const int n = int(seed >> 29) - 4;
                const double u = double(x) / width, v = double(y) / height;
                // One n goes into all three channels, so the noise shifts brightness. Red stays
                // within 26 to 213: 120 plus or minus 90, then the noise.
                const int r = int(120 + 90 * std::sin(u * 7 + v * 3)) + n;
                const int g = int(110 + 80 * std::cos(u * 4 - v * 5)) + n;
                const int b = int(100 + 70 * std::sin(u * 2 + v * 9 + 1)) + n;
                line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
            }
        }
        return shot;
    }
    QPainter p(&shot);
    p.fillRect(shot.rect(), QColor(236, 238, 242));
    // Everything drawn scales with the width: k is 1 at 1280 and 2 at 2560, where the font grows
    // from 9 to 18 points.
    const qreal k = width / 1280.0;
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), int(9 * k)));
    for (int w = 0; w < 3; ++w) {
        // At k = 1 the windows start at x 40, 420 and 800 and are 760 wide, so they overlap and
        // the last is cut off at the right edge.
        const QRect frame(int((40 + w * 380) * k), int((40 + w * 60) * k), int(760 * k),
                          int(600 * k));
        p.fillRect(frame, Qt::white);
        p.fillRect(QRect(frame.topLeft(), QSize(frame.width(), int(28 * k))),
                   QColor(220, 222, 228));
        p.setPen(QColor(40, 40, 40));
        for (int line = 0; (line + 2) * 18 * k < frame.height(); ++line)
            p.drawText(frame.left() + int(12 * k), frame.top() + int((46 + line * 18) * k),
                       QStringLiteral("%1  Settings — 截图 标注 复制 保存 The quick brown fox %2")
                           .arg(line)
                           .arg(line * 37 % 1000));
        p.fillRect(QRect(frame.right() - int(120 * k), frame.bottom() - int(40 * k), int(90 * k),
                         int(26 * k)),
                   QColor(20, 110, 240));
    }
    return shot;
}

const QImage &screen(int width, Content content)
{
    static std::map<std::pair<int, int>, QImage> made;
    // A missing key yields a null image, which is then drawn in place. References stay valid when
    // further sizes are added, since std::map doesn't move its elements.
    QImage &image = made[{width, int(content)}];
    if (image.isNull())
        image = makeScreen(width, width * 10 / 16, content);
    return image;
}

void Ours(benchmark::State &state, PngCompression compression)
{
    // Fetched before the loop, so drawing the picture isn't timed.
    const QImage &image = screen(int(state.range(0)), Content(state.range(1)));
    qsizetype size = 0;
    for (auto _ : state)
        size = encodePng(image, compression).data.size();
    state.counters["KB"] = double(size) / 1024;
}

void Libpng(benchmark::State &state, int level)
{
    const QImage &image = screen(int(state.range(0)), Content(state.range(1)));
    qsizetype size = 0;
    for (auto _ : state)
        size = test::encodeWithLibpng(image, level).size();
    state.counters["KB"] = double(size) / 1024;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"width", "photo0_ui1"});
    for (const int width : {1280, 2560})
        for (const int content : {photo, interface})
            b->Args({width, content});
    // Wall time, because the processor time of the main thread alone would miss work an encoder
    // hands to other threads.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK_CAPTURE(Ours, save, PngCompression::standard)->Apply(sizes);
BENCHMARK_CAPTURE(Ours, clipboard, PngCompression::fast)->Apply(sizes);
BENCHMARK_CAPTURE(Libpng, default_level6, 6)->Apply(sizes);
BENCHMARK_CAPTURE(Libpng, scrot_level2, 2)->Apply(sizes);

int main(int argc, char **argv)
{
    return vistrel::bench::runPaintingBenchmarks(argc, argv);
}

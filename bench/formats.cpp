// Encoding speed of a full-screen capture (2560x1600) in every export format, and of PNG at
// Qt's default level against our fast level (the clipboard's choice).

#include "core/ImageEncoders.h"
#include "support/BenchMain.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace vistrel;

namespace {

// Something like a desktop: a photo-like wallpaper, windows with title bars, text and
// flat controls. Noise or a single colour would make PNG look much better or worse than
// it is on real screenshots.
const QImage &screenshot()
{
    // Painted on the first call and kept, so all formats encode the same pixels. Building it
    // lazily also matters because its text needs an application object, which does not exist yet
    // during static initialisation.
    static const QImage image = [] {
        QImage shot(2560, 1600, QImage::Format_RGB32);
        QPainter p(&shot);
        QLinearGradient sky(0, 0, 2560, 1600);
        sky.setColorAt(0, QColor(30, 60, 120));
        sky.setColorAt(0.5, QColor(200, 120, 80));
        sky.setColorAt(1, QColor(20, 90, 60));
        p.fillRect(shot.rect(), sky);
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same dots in
        // every run. The first step yields 1015568748, which puts a dot at x = 1388, y = 1541.
        quint32 seed = 1;
        for (int i = 0; i < 4000; ++i) { // texture on the wallpaper
            seed = seed * 1664525 + 1013904223;
            p.setPen(QColor::fromRgb(seed >> 8));
            p.drawPoint(int(seed % 2560), int((seed >> 12) % 1600));
        }
        // The windows overlap and are painted in this order, so a later one covers parts of an
        // earlier one.
        const QRect windows[] = {
            {120, 90, 1400, 1000}, {900, 300, 1500, 1150}, {200, 1150, 800, 400}};
        QFont font(QStringLiteral("DejaVu Sans"), 11);
        p.setFont(font);
        for (const QRect &w : windows) {
            p.fillRect(w, QColor(250, 250, 250));
            p.fillRect(QRect(w.topLeft(), QSize(w.width(), 36)), QColor(225, 225, 230));
            p.setPen(QColor(40, 40, 40));
            // Lines are 22 pixels apart and stop before the bottom edge: the window 400 high gets
            // 16, the last at 60 + 15 * 22 = 390.
            for (int line = 0; line * 22 + 60 < w.height(); ++line)
                p.drawText(w.left() + 20, w.top() + 60 + line * 22,
                           QStringLiteral("%1  The quick brown fox jumps over the lazy dog — "
                                          "截图 标注 复制 保存 %2")
                               .arg(line)
                               .arg(line * 37 % 1000));
            p.fillRect(QRect(w.right() - 220, w.bottom() - 60, 90, 32), QColor(20, 110, 240));
        }
        return shot;
    }();
    return image;
}

void setBytes(benchmark::State &state, qsizetype bytes)
{
    state.counters["KB"] = static_cast<double>(bytes) / 1024;
}

void QtPngDefault(benchmark::State &state)
{
    qsizetype size = 0;
    for (auto _ : state) {
        // A new array for each round, so that every encoding starts from an empty output and pays
        // for its growth.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // No quality or compression is set, which leaves Qt's default. The temporary writer is
        // gone before the size is read.
        QImageWriter(&buffer, "png").write(screenshot());
        size = bytes.size();
    }
    setBytes(state, size);
}

// The second parameter is filled in by BENCHMARK_CAPTURE below, once per compression.
void Png(benchmark::State &state, PngCompression compression)
{
    qsizetype size = 0;
    for (auto _ : state)
        size = encodePng(screenshot(), compression).data.size();
    setBytes(state, size);
}

void Jpeg(benchmark::State &state)
{
    qsizetype size = 0;
    // The encodings of all rounds have the same input, so the size kept from the last one stands
    // for them all.
    for (auto _ : state)
        size = encodeJpeg(screenshot(), 0.9).data.size();
    setBytes(state, size);
}

void Heic(benchmark::State &state)
{
    // The 0.9 matches the value given to JPEG, but equal numbers need not mean equal picture
    // quality in two formats, so compare sizes with care.
    qsizetype size = 0;
    for (auto _ : state)
        size = encodeHeic(screenshot(), 0.9).data.size();
    setBytes(state, size);
}

void Tiff(benchmark::State &state)
{
    qsizetype size = 0;
    for (auto _ : state)
        size = encodeTiff(screenshot()).data.size();
    setBytes(state, size);
}

} // namespace

BENCHMARK(QtPngDefault)->Unit(benchmark::kMillisecond);
// The second argument becomes part of the reported name, as in Png/standard.
BENCHMARK_CAPTURE(Png, standard, PngCompression::standard)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Png, fast, PngCompression::fast)->Unit(benchmark::kMillisecond);
BENCHMARK(Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(Heic)->Unit(benchmark::kMillisecond);
BENCHMARK(Tiff)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return vistrel::bench::runPaintingBenchmarks(argc, argv);
}

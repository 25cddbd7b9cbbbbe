// The work the AI clients do on the thread pool around one request: shrinking the upload,
// building a JSON body with the image in Base64, and reading a reply that carries the
// produced image the same way.

#include "ai/AIClient.h"
#include "ai/AIFormats.h"
#include "ai/GeminiClient.h"
#include "support/BenchMain.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace vistrel;

namespace {

// A 4K screenshot-like PNG: a gradient with texture and flat panels, so PNG sizes are
// realistic rather than those of a flat colour or of noise.
QByteArray screenshotPng(int width, int height)
{
    QImage shot(width, height, QImage::Format_RGB32);
    QPainter p(&shot);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(30, 60, 120));
    sky.setColorAt(1, QColor(200, 120, 80));
    p.fillRect(shot.rect(), sky);
    quint32 seed = 1;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525 + 1013904223;
        p.setPen(QColor::fromRgb(seed >> 8));
        p.drawPoint(int(seed % quint32(width)), int((seed >> 12) % quint32(height)));
    }
    for (int i = 0; i < 12; ++i)
        p.fillRect(QRect(100 + i * 250, 80 + i * 120, 900, 600), QColor(240, 240, 240 - i * 10));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    shot.save(&buffer, "PNG");
    return png;
}

const QByteArray &png4k()
{
    static const QByteArray png = screenshotPng(3840, 2160);
    return png;
}

void limitTo(benchmark::State &state)
{
    const int maxSide = int(state.range(0));
    png4k(); // made once, outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(AIClient::limit(png4k(), maxSide));
    state.counters["input_MB"] = double(png4k().size()) / 1e6;
}
BENCHMARK(limitTo)->Arg(2048)->Arg(3072)->Unit(benchmark::kMillisecond);

void geminiBody(benchmark::State &state)
{
    png4k();
    for (auto _ : state)
        benchmark::DoNotOptimize(GeminiClient::editBody(QStringLiteral("更清晰"), png4k(), "16:9"));
}
BENCHMARK(geminiBody)->Unit(benchmark::kMillisecond);

void geminiReply(benchmark::State &state)
{
    const QByteArray reply =
        R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":")" +
        png4k().toBase64() + R"("}}]}}]})";
    for (auto _ : state)
        benchmark::DoNotOptimize(GeminiClient::readEditReply(200, reply));
    state.counters["reply_MB"] = double(reply.size()) / 1e6;
}
BENCHMARK(geminiReply)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return vistrel::bench::runPaintingBenchmarks(argc, argv);
}

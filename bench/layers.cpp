// The layer split's work on a 2048 × 1536 screenshot-like image: foreground segmentation
// (plain and with grabCut refinement), the whole foreground analysis up to the guide PNG
// and the blend of a returned background (all off the main thread), and the editor's paint.
// OpenCV runs on one thread, as the targets are stated for one core.

#include "layers/LayerCanvas.h"
#include "layers/LayerDraft.h"
#include "platform/OpenCvForegroundSegmenter.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <opencv2/core.hpp>

#include <cmath>

#include <benchmark/benchmark.h>

using namespace vistrel;

namespace {

// The split's services as the program has them, without text recognition.
LayerServices services()
{
    return {std::make_shared<OpenCvForegroundSegmenter>(), nullptr};
}

// A desktop-like screenshot: a light page with a title bar, a sidebar of icons, text lines,
// a photo-like card with a gradient and a few buttons.
QImage screenshot()
{
    static const QImage shot = [] {
        QImage image(2048, 1536, QImage::Format_RGB32);
        image.fill(QColor(246, 247, 249));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRect(0, 0, 2048, 64), QColor(232, 234, 238));
        for (int i = 0; i < 8; ++i) {
            p.setBrush(QColor::fromHsv(i * 40, 160, 220));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRect(40, 140 + i * 130, 80, 80), 16, 16);
        }
        QFont font;
        font.setPixelSize(28);
        p.setFont(font);
        p.setPen(QColor(40, 40, 48));
        for (int i = 0; i < 10; ++i)
            p.drawText(
                QPoint(220, 180 + i * 60),
                QStringLiteral("Quarterly report line %1 — revenue, users and growth").arg(i));
        QLinearGradient card(1250, 200, 1900, 800);
        card.setColorAt(0, QColor(60, 110, 200));
        card.setColorAt(1, QColor(220, 120, 90));
        p.setBrush(card);
        p.drawRoundedRect(QRect(1250, 200, 650, 600), 24, 24);
        p.setBrush(QColor(40, 120, 220));
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRect(220 + i * 260, 1000, 220, 64), 12, 12);
        p.end();
        return image;
    }();
    return shot;
}

void segment(benchmark::State &state)
{
    const QImage image = screenshot();
    const OpenCvForegroundSegmenter segmenter({state.range(0) != 0, 1.0});
    int found = 0;
    for (auto _ : state) {
        const ForegroundInstances instances = segmenter.segment(image);
        found = instances.count();
        benchmark::DoNotOptimize(instances.mask(instances.allInstances()));
    }
    state.counters["instances"] = found;
}
BENCHMARK(segment)->Arg(0)->Arg(1)->ArgName("refine")->Unit(benchmark::kMillisecond);

// A photo-like scene without a plain border: colours that vary everywhere, an object in the
// middle (the grabCut path).
void segmentBusyPhoto(benchmark::State &state)
{
    QImage image(2048, 1536, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb(int(128 + 100 * std::sin(x / 97.0 + y / 131.0)),
                          int(60 + 40 * std::sin(x / 71.0 - y / 103.0)),
                          int(128 + 100 * std::sin(x / 113.0 + y / 59.0 + 1)));
    }
    QPainter p(&image);
    p.fillRect(QRect(640, 420, 800, 620), QColor(30, 160, 60));
    p.fillRect(QRect(760, 520, 160, 160), QColor(30, 30, 30));
    p.end();
    const OpenCvForegroundSegmenter segmenter;
    int found = 0;
    for (auto _ : state)
        found = segmenter.segment(image).count();
    state.counters["instances"] = found;
}
BENCHMARK(segmentBusyPhoto)->Unit(benchmark::kMillisecond);

void foregroundAnalysis(benchmark::State &state)
{
    const QImage image = screenshot();
    qsizetype layers = 0;
    for (auto _ : state) {
        const LayerDraft draft = LayerDraft::make(image, services());
        layers = draft.subjects.size();
        benchmark::DoNotOptimize(draft.guide.size());
    }
    state.counters["layers"] = double(layers);
}
BENCHMARK(foregroundAnalysis)->Unit(benchmark::kMillisecond);

void backgroundBlend(benchmark::State &state)
{
    const LayerDraft draft = LayerDraft::make(screenshot(), services());
    QImage returned(1536, 1152, QImage::Format_RGB32);
    returned.fill(QColor(246, 247, 249));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    returned.save(&buffer, "PNG");
    for (auto _ : state)
        benchmark::DoNotOptimize(draft.background(png));
}
BENCHMARK(backgroundBlend)->Unit(benchmark::kMillisecond);

// The editor's first paint on the main thread: the background and six full-size layers
// scaled once to the canvas of a window of the default size, then one redraw as a drag
// makes it.
void editorPaint(benchmark::State &state)
{
    const LayerDraft draft = LayerDraft::make(screenshot(), services());
    for (auto _ : state) {
        LayerCanvas canvas(draft.source, draft.subjects);
        canvas.resize(594, 548);
        benchmark::DoNotOptimize(canvas.grab());
        if (state.range(0))
            benchmark::DoNotOptimize(canvas.grab());
    }
}
BENCHMARK(editorPaint)->Arg(0)->Arg(1)->ArgName("redraw")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    cv::setNumThreads(1);
    return vistrel::bench::runPaintingBenchmarks<QApplication>(argc, argv);
}

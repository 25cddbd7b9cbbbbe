// How far a full-screen capture is from the cost of copying its 16 MB, and what PNG
// encoding adds. Starts its own Xvfb with one 2560x1600 screen, so it runs anywhere:
//   build/bench/bench_capture
#include "core/ImageEncoders.h"
#include "platform/X11ScreenGrabber.h"
#include "platform/XConnection.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace vistrel;

namespace {

const QRect kScreen(0, 0, 2560, 1600);
std::unique_ptr<QProcess> server;
std::unique_ptr<XConnection> connection;

bool startServer()
{
    server = std::make_unique<QProcess>();
    server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("2560x1600x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (!server->waitForStarted() || !server->waitForReadyRead(20000))
        return false;
    connection = std::make_unique<XConnection>(":" + server->readLine().trimmed());
    return connection->isValid();
}

// Something like a desktop: gradients, blocks of text, a photo-like noisy area. A blank
// image would make PNG look far cheaper than it is.
QImage desktopLike()
{
    QImage image(kScreen.size(), QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(40, 70, 120));
    sky.setColorAt(1, QColor(200, 160, 120));
    p.fillRect(image.rect(), sky);
    QRandomGenerator random(42);
    for (int i = 0; i < 6; ++i) {
        const QRect window(100 + i * 350, 80 + i * 150, 900, 700);
        p.fillRect(window, QColor(250, 250, 250));
        p.fillRect(window.adjusted(0, 0, 0, -670), QColor(225, 225, 230));
        p.setPen(Qt::black);
        for (int line = 0; line < 30; ++line)
            p.drawText(window.adjusted(20, 40 + line * 21, -20, 0), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("Line %1 of some text in a document window, 截图 %2")
                           .arg(line)
                           .arg(random.generate() % 10000));
    }
    for (int y = 1100; y < 1500; ++y)
        for (int x = 1800; x < 2400; ++x)
            image.setPixel(
                x, y,
                qRgb(128 + int(random.generate() % 40), 90 + int(random.generate() % 30), 60));
    return image;
}

// Arguments: shared memory (1) or plain GetImage (0); the cursor drawn in (1) or not (0).
void BM_Grab(benchmark::State &state)
{
    X11ScreenGrabber grabber(connection.get(), state.range(0)
                                                   ? X11ScreenGrabber::Transfer::Auto
                                                   : X11ScreenGrabber::Transfer::PlainGetImage);
    const bool cursor = state.range(1) != 0;
    QString error;
    for (auto _ : state) {
        QImage image = grabber.grab(kScreen, cursor, &error);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(grabber.usesSharedMemory() ? "MIT-SHM" : "GetImage");
}
BENCHMARK(BM_Grab)
    ->ArgNames({"shm", "cursor"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The yardsticks: copying 16 MB into memory already touched, and into fresh memory.
void BM_Copy16MBWarm(benchmark::State &state)
{
    const size_t size = size_t(kScreen.width()) * kScreen.height() * 4;
    std::vector<char> from(size, 1), to(size, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy16MBWarm)->Unit(benchmark::kMillisecond);

void BM_Copy16MBFresh(benchmark::State &state)
{
    const size_t size = size_t(kScreen.width()) * kScreen.height() * 4;
    std::vector<char> from(size, 1);
    for (auto _ : state) {
        std::unique_ptr<char[]> to(new char[size]);
        std::memcpy(to.get(), from.data(), size);
        benchmark::DoNotOptimize(to.get());
    }
}
BENCHMARK(BM_Copy16MBFresh)->Unit(benchmark::kMillisecond);

void BM_PngQtDefault(benchmark::State &state)
{
    const QImage image = desktopLike();
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        bytes = data.size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PngQtDefault)->Unit(benchmark::kMillisecond);

// Argument: the standard setting (0, zlib's default level) or the fast one (1, level 1).
void BM_PngOurs(benchmark::State &state)
{
    const QImage image = desktopLike();
    const PngCompression compression =
        state.range(0) ? PngCompression::fast : PngCompression::standard;
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = encodePng(image, compression).data.size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PngOurs)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Text drawing for the sample image needs fonts, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!startServer()) {
        fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    connection.reset();
    server->terminate();
    server->waitForFinished();
    return 0;
}

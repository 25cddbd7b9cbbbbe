#include "output/ClipboardImage.h"

#include "core/HangWatchdog.h"
#include "core/WorkPool.h"
#include "platform/ClipboardRequestHold.h"
#include "support/ClipboardPaster.h"
#include "support/TestSupport.h"
#include "support/TickGaps.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Noise that compresses badly, in a format that keeps every channel exactly.
QImage noise(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    return image;
}

// Counts the encodings and, while held, keeps each one waiting on its thread once it began.
class EncodingGate {
public:
    EncodingGate()
    {
        ClipboardImage::setEncodingHook([this] {
            ++count;
            began.release();
            if (held)
                open.acquire();
        });
    }
    ~EncodingGate()
    {
        release();
        workPool()->waitForDone(10000);
        ClipboardImage::setEncodingHook({});
    }
    void release()
    {
        if (held.exchange(false))
            open.release(1000);
    }

    std::atomic<int> count{0};
    std::atomic<bool> held{true};
    QSemaphore began;
    QSemaphore open;
};

// Lets a held gate go after a long while, so that a test whose main thread waits for the
// gate fails instead of hanging.
class GateDeadline {
public:
    explicit GateDeadline(EncodingGate &gate)
        : thread_([this, &gate] {
              if (!done_.tryAcquire(1, 15000))
                  gate.release();
          })
    {
    }
    ~GateDeadline()
    {
        done_.release();
        thread_.join();
    }

private:
    QSemaphore done_;
    std::thread thread_;
};

} // namespace

TEST(ClipboardImage, PngDecodesToTheSameImage)
{
    struct Case {
        const char *name;
        QImage image;
        QImage::Format compareAs;
    };
    const Case cases[] = {
        {"opaque", noise(300, 200, QImage::Format_RGB32), QImage::Format_RGB32},
        {"translucent", noise(64, 48, QImage::Format_ARGB32), QImage::Format_ARGB32},
        {"one pixel", noise(1, 1, QImage::Format_ARGB32), QImage::Format_ARGB32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardImage data(c.image);
        EXPECT_EQ(data.formats(), QStringList({QStringLiteral("image/png"),
                                               QStringLiteral("application/x-qt-image")}));
        const QByteArray png = data.data(QStringLiteral("image/png"));
        ASSERT_TRUE(png.startsWith("\x89PNG"));
        EXPECT_EQ(png, data.png());
        const QImage decoded = QImage::fromData(png, "PNG");
        EXPECT_EQ(decoded.convertToFormat(c.compareAs), c.image);
        // Programs of our own get the image itself.
        EXPECT_EQ(qvariant_cast<QImage>(data.imageData()), c.image);
    }
}

// A full screen is 16 MB: once its PNG is ready the clipboard keeps only the PNG, and our
// own programs still get the same pixels at the same scale.
TEST(ClipboardImage, OnceThePngIsReadyOnlyThePngIsKept)
{
    QImage image = noise(320, 200, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    const ClipboardImage data(image);
    EXPECT_FALSE(image.isDetached());
    ASSERT_TRUE(waitUntil([&] { return image.isDetached(); }));
    const QImage back = qvariant_cast<QImage>(data.imageData());
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
    EXPECT_EQ(back.devicePixelRatio(), 2);
}

TEST(ClipboardImage, EncodingStartsWhenTheImageIsPutOnTheClipboard)
{
    EncodingGate gate;
    gate.held = false;
    const ClipboardImage data(noise(200, 100, QImage::Format_RGB32));
    // Nobody has asked for PNG: the encoding runs all the same.
    ASSERT_TRUE(gate.began.tryAcquire(1, 10000));
    EXPECT_EQ(gate.count, 1);
    EXPECT_FALSE(data.png().isEmpty());
    EXPECT_EQ(gate.count, 1);
}

TEST(ClipboardImage, RequestsDuringTheEncodingWaitForItAndItRunsOnce)
{
    EncodingGate gate;
    const QImage image = noise(400, 300, QImage::Format_RGB32);
    const ClipboardImage data(image);
    ASSERT_TRUE(gate.began.tryAcquire(1, 10000));

    // Two programs paste while the encoding is still held.
    QByteArray first;
    QByteArray second;
    std::thread a([&] { first = data.png(); });
    std::thread b([&] { second = data.data(QStringLiteral("image/png")); });
    gate.release();
    a.join();
    b.join();

    EXPECT_EQ(gate.count, 1);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(QImage::fromData(first, "PNG").convertToFormat(QImage::Format_RGB32), image);
}

TEST(ClipboardImage, ReplacedWhileItsEncodingRunsLeavesTheEncodingSafe)
{
    EncodingGate gate;
    auto data = std::make_unique<ClipboardImage>(noise(300, 300, QImage::Format_RGB32));
    ASSERT_TRUE(gate.began.tryAcquire(1, 10000));
    // The clipboard drops the object (another copy replaced it) before the encoding ends.
    data.reset();
    gate.release();
    EXPECT_TRUE(workPool()->waitForDone(10000));
    EXPECT_EQ(gate.count, 1);
}

// Another program pastes before the PNG is ready: the request waits aside and the main thread
// keeps running (it used to wait in the encoding, inside the request); once the encoding ends
// the paste gets the whole PNG.
TEST(ClipboardImage, APasteBeforeThePngIsReadyLeavesTheMainThreadFreeAndGetsTheWholePng)
{
    EncodingGate gate;
    GateDeadline deadline(gate);
    const QImage image = noise(640, 400, QImage::Format_RGB32);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(new ClipboardImage(image));
    ASSERT_TRUE(gate.began.tryAcquire(1, 10000));
    ASSERT_TRUE(waitUntil([&] { return clipboard->ownsClipboard(); }));

    test::TickGaps gaps(10);
    ASSERT_TRUE(waitUntil([&] { return gaps.ticking(); }));
    ClipboardPaster paster;
    const bool held =
        waitUntil([&] { return paster.asked && ClipboardRequestHold::heldCount() == 1; });
    const qint64 gapWhileHeld = gaps.longestMs();
    gate.release();
    EXPECT_TRUE(waitUntil([&] { return paster.done(); }, 30000));
    const QByteArray png = paster.result();
    gaps.stop();
    EXPECT_TRUE(held);
    EXPECT_LT(gapWhileHeld, HangWatchdog::Options().threshold.count());
    EXPECT_EQ(ClipboardRequestHold::heldCount(), 0);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), image);
    clipboard->clear();
}

// Qt's raster engine shares large translucent fills out over Qt's global pool and waits for
// them: encodings of ours that fill every thread (here held, as a long one would be) must not
// be on it, or each paint of a window waits for them.
TEST(ClipboardImage, PaintingDoesNotWaitForEncodingsThatFillTheirPool)
{
    EncodingGate gate;
    GateDeadline deadline(gate);
    const int encodings = QThreadPool::globalInstance()->maxThreadCount();
    std::vector<std::unique_ptr<ClipboardImage>> copies;
    for (int i = 0; i < encodings; ++i)
        copies.push_back(std::make_unique<ClipboardImage>(noise(64, 64, QImage::Format_RGB32)));
    const int running = std::min(encodings, workPool()->maxThreadCount());
    ASSERT_TRUE(gate.began.tryAcquire(running, 10000));

    // A window's worth of translucent paint, as a toast or the overlay draws.
    QImage window(1200, 800, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    QElapsedTimer clock;
    clock.start();
    {
        QPainter painter(&window);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(30, 30, 30, 200));
        painter.drawRoundedRect(QRectF(window.rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    const qint64 paintMs = clock.elapsed();
    gate.release();
    EXPECT_LT(paintMs, HangWatchdog::Options().threshold.count());
    EXPECT_EQ(window.pixelColor(600, 400).alpha(), 200);
}

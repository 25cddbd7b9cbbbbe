#include "output/ClipboardImage.h"
#include "support/TestSupport.h"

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
        QThreadPool::globalInstance()->waitForDone(10000);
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
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    EXPECT_EQ(gate.count, 1);
}

#include "output/ClipboardImage.h"

#include "core/HangWatchdog.h"
#include "core/WorkPool.h"
#include "platform/ClipboardPngServer.h"
#include "support/ClipboardPaster.h"
#include "support/ClipboardRequestor.h"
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

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

// Pixels that vary at random over a few thousand colours, as a screen's do: every type's writer
// takes the same time it takes for a capture (noise of millions of colours takes the XPM writer
// minutes under the sanitizers).
QImage screenLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(11);
    QList<quint32> colours;
    for (int i = 0; i < 4096; ++i)
        colours << (0xff000000u | (random.generate() & 0xffffffu));
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = colours[random.bounded(4096)];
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
        waitUntil([&] { return paster.asked && ClipboardPngServer::runningCount() == 1; });
    const qint64 gapWhileHeld = gaps.longestMs();
    gate.release();
    EXPECT_TRUE(waitUntil([&] { return paster.done(); }, 30000));
    const QByteArray png = paster.result();
    gaps.stop();
    EXPECT_TRUE(held);
    EXPECT_LT(gapWhileHeld, HangWatchdog::Options().threshold.count());
    EXPECT_TRUE(waitUntil([] { return ClipboardPngServer::runningCount() == 0; }));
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

namespace {

// Puts a copy of `image` on the clipboard and waits until its PNG is ready; returns the PNG.
QByteArray copyAndEncode(const QImage &image)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto *data = new ClipboardImage(image);
    clipboard->setMimeData(data);
    if (!waitUntil([&] { return clipboard->ownsClipboard(); }))
        return {};
    return data->png();
}

// Noise barely compresses: a PNG of about 20 MB, more than the largest request of the X
// server, so that it goes in several pieces whoever writes it.
QImage manyPieces()
{
    return noise(2600, 2600, QImage::Format_RGB32);
}

} // namespace

// Once the PNG is ready, another program's paste is written from a thread of our own: the
// main thread only passes the request on. Qt used to write each piece, of up to 16 MB, from
// the main thread, and needed it for every piece: a paste made while the main thread is busy
// never ended.
TEST(ClipboardImage, APasteOfTheReadyPngNeedsNoMoreOfTheMainThreadThanTheRequest)
{
    struct Case {
        const char *name;
        QImage image;
        bool inPieces;
    };
    const Case cases[] = {
        {"one piece", noise(120, 80, QImage::Format_RGB32), false},
        {"in pieces", manyPieces(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = copyAndEncode(c.image);
        ASSERT_TRUE(png.startsWith("\x89PNG"));
        EXPECT_EQ(png.size() > ClipboardPngServer::pieceBytes(), c.inPieces);

        // The main thread keeps ticking while the PNG goes.
        {
            test::TickGaps gaps(10);
            ASSERT_TRUE(waitUntil([&] { return gaps.ticking(); }));
            ClipboardPaster paster;
            EXPECT_TRUE(waitUntil([&] { return paster.done(); }, 30000));
            EXPECT_EQ(paster.result(), png);
            EXPECT_EQ(paster.pieces() > 1, c.inPieces);
            EXPECT_LT(gaps.longestMs(), HangWatchdog::Options().threshold.count());
        }
        // The main thread is busy from the moment the paste is answered.
        {
            ClipboardPaster paster("image/png", 30000);
            ASSERT_TRUE(waitUntil([&] { return bool(paster.answered); }, 30000));
            EXPECT_TRUE(paster.waitDone(30000));
            EXPECT_EQ(paster.result(), png);
        }
        EXPECT_TRUE(waitUntil([] { return ClipboardPngServer::runningCount() == 0; }));
    }
    QGuiApplication::clipboard()->clear();
}

// A program that goes away in the middle of a paste ends its transfer (well before the
// transfer would give up waiting), and the next paste gets the whole PNG.
TEST(ClipboardImage, APasterThatGoesAwayMidwayLeavesNothingStuck)
{
    const QByteArray png = copyAndEncode(manyPieces());
    ASSERT_GT(png.size(), 2 * ClipboardPngServer::pieceBytes());
    {
        ClipboardPaster leaving("image/png", 30000, 1);
        EXPECT_TRUE(waitUntil([&] { return leaving.done(); }, 30000));
        EXPECT_TRUE(leaving.stopped);
    }
    EXPECT_TRUE(waitUntil([] { return ClipboardPngServer::runningCount() == 0; }, 5000));
    ClipboardPaster next;
    EXPECT_TRUE(waitUntil([&] { return next.done(); }, 30000));
    EXPECT_EQ(next.result(), png);
    QGuiApplication::clipboard()->clear();
}

// A new copy while a paste of the old one is under way: the paste still gets the whole old
// PNG, and a paste after it gets the new one.
TEST(ClipboardImage, ANewCopyDoesNotBreakAPasteUnderWay)
{
    const QByteArray old = copyAndEncode(manyPieces());
    ClipboardPaster paster("image/png", 30000, 1, ClipboardPaster::Stop::wait);
    ASSERT_TRUE(waitUntil([&] { return bool(paster.stopped); }, 30000));
    const QByteArray replacement = copyAndEncode(noise(90, 60, QImage::Format_RGB32));
    ASSERT_FALSE(replacement.isEmpty());
    paster.resume();
    EXPECT_TRUE(waitUntil([&] { return paster.done(); }, 30000));
    EXPECT_EQ(paster.result(), old);
    ClipboardPaster after;
    EXPECT_TRUE(waitUntil([&] { return after.done(); }, 30000));
    EXPECT_EQ(after.result(), replacement);
    QGuiApplication::clipboard()->clear();
}

// Several programs paste at once: each gets the whole PNG, in its own pieces.
TEST(ClipboardImage, SeveralPastesAtOnceEachGetTheWholePng)
{
    const QByteArray png = copyAndEncode(manyPieces());
    ASSERT_GT(png.size(), ClipboardPngServer::pieceBytes());
    std::vector<std::unique_ptr<ClipboardPaster>> pasters;
    for (int i = 0; i < 3; ++i)
        pasters.push_back(std::make_unique<ClipboardPaster>("image/png", 30000));
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::all_of(pasters.cbegin(), pasters.cend(),
                               [](const auto &paster) { return paster->done(); });
        },
        30000));
    for (const auto &paster : pasters)
        EXPECT_EQ(paster->result(), png);
    EXPECT_TRUE(waitUntil([] { return ClipboardPngServer::runningCount() == 0; }));
    QGuiApplication::clipboard()->clear();
}

namespace {

// Runs `ask` (a requestor's conversation, which blocks) on a thread of its own while the main
// thread serves the clipboard; its result.
template <typename Ask> auto aside(Ask ask)
{
    decltype(ask()) result{};
    std::atomic<bool> done{false};
    std::thread thread([&] {
        result = ask();
        done = true;
    });
    waitUntil([&] { return bool(done); }, 120000);
    thread.join();
    return result;
}

} // namespace

// A program reads part of a transfer, stops and asks again on the same window and property,
// as toolkits do: the new request gets a whole PNG of its own, under its own size, never the
// rest of the transfer it gave up; after a new copy in between, the new image.
TEST(ClipboardImage, ANewRequestOnTheSameWindowAndPropertyEndsTheTransferThatUsedThem)
{
    struct Case {
        const char *name;
        bool copyBetween;
    };
    for (const Case c : {Case{"same contents", false}, Case{"a new copy between", true}}) {
        SCOPED_TRACE(c.name);
        const QByteArray first = copyAndEncode(manyPieces());
        ASSERT_GT(first.size(), 4 * ClipboardPngServer::pieceBytes());
        ClipboardRequestor requestor;
        const xcb_atom_t property = requestor.atom("VISTREL_PASTE");
        const QByteArray partial = aside([&] {
            return requestor.ask("image/png", property) == property ? requestor.take(property, 3)
                                                                    : QByteArray();
        });
        ASSERT_EQ(partial.size(), 3 * ClipboardPngServer::pieceBytes());
        EXPECT_EQ(partial, first.left(partial.size()));
        const QByteArray expected =
            c.copyBetween ? copyAndEncode(noise(2500, 2400, QImage::Format_RGB32)) : first;
        ASSERT_GT(expected.size(), ClipboardPngServer::pieceBytes());
        qint64 announced = -1;
        const QByteArray again = aside([&] {
            return requestor.ask("image/png", property) == property
                       ? requestor.take(property, -1, &announced)
                       : QByteArray();
        });
        EXPECT_EQ(announced, expected.size());
        EXPECT_TRUE(again == expected) << again.size() << " bytes, " << expected.size()
                                       << " expected; a PNG: " << again.startsWith("\x89PNG");
        EXPECT_TRUE(waitUntil([] { return ClipboardPngServer::runningCount() == 0; }));
    }
    QGuiApplication::clipboard()->clear();
}

// A program gives up while the PNG is still being made and asks again on the same window
// and property after a new copy: it gets the new image, under the new image's size.
TEST(ClipboardImage, APasteGivenUpDuringTheEncodingAndAskedAgainGetsTheNewCopy)
{
    EncodingGate gate;
    GateDeadline deadline(gate);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(new ClipboardImage(manyPieces()));
    ASSERT_TRUE(gate.began.tryAcquire(1, 10000));
    ASSERT_TRUE(waitUntil([&] { return clipboard->ownsClipboard(); }));
    ClipboardRequestor requestor;
    const xcb_atom_t property = requestor.atom("VISTREL_PASTE");
    EXPECT_EQ(aside([&] { return requestor.ask("image/png", property, XCB_CURRENT_TIME, 500); }),
              xcb_atom_t(XCB_ATOM_NONE));

    auto *second = new ClipboardImage(noise(2500, 2400, QImage::Format_RGB32));
    clipboard->setMimeData(second);
    gate.release();
    const QByteArray expected = second->png();
    ASSERT_GT(expected.size(), ClipboardPngServer::pieceBytes());
    qint64 announced = -1;
    const QByteArray again = aside([&] {
        return requestor.ask("image/png", property, requestor.serverTime()) == property
                   ? requestor.take(property, -1, &announced)
                   : QByteArray();
    });
    EXPECT_EQ(announced, expected.size());
    EXPECT_TRUE(again == expected) << again.size() << " bytes, " << expected.size() << " expected";
    EXPECT_TRUE(waitUntil([] { return ClipboardPngServer::runningCount() == 0; }));
    clipboard->clear();
}

// A request stamped before the copy took the clipboard asks for what it held then: refused.
// One stamped at that moment or after gets the image.
TEST(ClipboardImage, ARequestStampedBeforeTheCopyIsRefused)
{
    const QByteArray png = copyAndEncode(noise(120, 80, QImage::Format_RGB32));
    ClipboardRequestor requestor;
    const xcb_atom_t property = requestor.atom("VISTREL_PASTE");
    const QByteArray stamp = aside([&] {
        return requestor.ask("TIMESTAMP", property) == property ? requestor.take(property)
                                                                : QByteArray();
    });
    ASSERT_EQ(stamp.size(), 4);
    const auto taken = *reinterpret_cast<const xcb_timestamp_t *>(stamp.constData());
    ASSERT_NE(taken, xcb_timestamp_t(XCB_CURRENT_TIME));
    EXPECT_EQ(aside([&] { return requestor.ask("image/png", property, taken - 1); }),
              xcb_atom_t(XCB_ATOM_NONE));
    for (const xcb_timestamp_t time : {taken, requestor.serverTime()}) {
        const QByteArray pasted = aside([&] {
            return requestor.ask("image/png", property, time) == property ? requestor.take(property)
                                                                          : QByteArray();
        });
        EXPECT_EQ(pasted, png) << "stamped " << time;
    }
    QGuiApplication::clipboard()->clear();
}

namespace {

QStringList atomNames(ClipboardRequestor &requestor, const QByteArray &atoms)
{
    QStringList names;
    for (qsizetype i = 0; i + 4 <= atoms.size(); i += 4)
        names << QString::fromLatin1(
            requestor.name(*reinterpret_cast<const xcb_atom_t *>(atoms.constData() + i)));
    return names;
}

} // namespace

// Every type the clipboard offers is made and sent without the main thread: Qt converted
// the image on it (a quarter of a second for a screen, seconds for a large image), while
// other programs' requests waited. Each answer is the image: pixel for pixel where the type
// keeps every pixel.
TEST(ClipboardImage, EveryOfferedTypeIsAnsweredWithoutTheMainThread)
{
    const QImage image = screenLike(1600, 1200);
    const QByteArray png = copyAndEncode(image);
    ASSERT_FALSE(png.isEmpty());
    ClipboardRequestor requestor;
    const xcb_atom_t property = requestor.atom("VISTREL_PASTE");
    test::TickGaps gaps(10);
    ASSERT_TRUE(waitUntil([&] { return gaps.ticking(); }));
    const QStringList offered = aside([&] {
        return requestor.ask("TARGETS", property) == property
                   ? atomNames(requestor, requestor.take(property))
                   : QStringList();
    });
    for (const char *type : {"image/png", "application/x-qt-image", "image/bmp", "image/jpeg"})
        EXPECT_TRUE(offered.contains(QLatin1String(type))) << type;
    const QStringList lossless{"image/png", "application/x-qt-image", "image/bmp", "image/tiff",
                               "image/x-portable-pixmap"};
    for (const QString &type : offered) {
        if (type == "TARGETS" || type == "MULTIPLE" || type == "TIMESTAMP")
            continue;
        SCOPED_TRACE(type.toStdString());
        const QByteArray bytes = aside([&] {
            return requestor.ask(type.toLatin1().constData(), property) == property
                       ? requestor.take(property)
                       : QByteArray();
        });
        const QImage decoded = QImage::fromData(bytes);
        ASSERT_EQ(decoded.size(), image.size());
        if (lossless.contains(type)) {
            EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), image);
        }
    }
    EXPECT_LT(gaps.longestMs(), HangWatchdog::Options().threshold.count());
    QGuiApplication::clipboard()->clear();
}

// A request for several targets at once: each answered in its own property (the PNG in
// pieces, from our own thread), and the one the clipboard does not offer marked None in the
// list, so that the requestor can tell it was refused.
TEST(ClipboardImage, AMultipleRequestAnswersEachTargetAndMarksARefusedOneNone)
{
    const QByteArray png = copyAndEncode(manyPieces());
    ASSERT_GT(png.size(), ClipboardPngServer::pieceBytes());
    ClipboardRequestor requestor;
    const xcb_atom_t list = requestor.atom("VISTREL_LIST");
    const xcb_atom_t pngProperty = requestor.atom("VISTREL_PNG");
    const xcb_atom_t textProperty = requestor.atom("VISTREL_TEXT");
    const xcb_atom_t targetsProperty = requestor.atom("VISTREL_TARGETS");
    const xcb_atom_t pngTarget = requestor.atom("image/png");
    const xcb_atom_t textTarget = requestor.atom("UTF8_STRING");
    const xcb_atom_t targetsTarget = requestor.atom("TARGETS");
    requestor.set(
        list, requestor.atom("ATOM_PAIR"),
        {pngTarget, pngProperty, textTarget, textProperty, targetsTarget, targetsProperty});
    test::TickGaps gaps(10);
    ASSERT_TRUE(waitUntil([&] { return gaps.ticking(); }));
    struct Answer {
        xcb_atom_t property = XCB_ATOM_NONE;
        QByteArray pairs;
        bool textPresent = true;
        QStringList targets;
        QByteArray png;
    };
    const Answer answer = aside([&] {
        Answer got;
        got.property = requestor.ask("MULTIPLE", list);
        got.pairs = requestor.read(list).bytes;
        got.textPresent = requestor.read(textProperty).present;
        got.targets = atomNames(requestor, requestor.take(targetsProperty));
        got.png = requestor.take(pngProperty);
        return got;
    });
    gaps.stop();
    EXPECT_EQ(answer.property, list);
    const QList<xcb_atom_t> expected{pngTarget,     pngProperty,   textTarget,
                                     XCB_ATOM_NONE, targetsTarget, targetsProperty};
    ASSERT_EQ(answer.pairs.size(), expected.size() * 4);
    EXPECT_EQ(QList<xcb_atom_t>(reinterpret_cast<const xcb_atom_t *>(answer.pairs.constData()),
                                reinterpret_cast<const xcb_atom_t *>(answer.pairs.constData()) +
                                    expected.size()),
              expected);
    EXPECT_FALSE(answer.textPresent);
    EXPECT_TRUE(answer.targets.contains(QStringLiteral("image/png")));
    EXPECT_TRUE(answer.png == png) << answer.png.size() << " bytes of " << png.size();
    EXPECT_LT(gaps.longestMs(), HangWatchdog::Options().threshold.count());
    EXPECT_TRUE(waitUntil([] { return ClipboardPngServer::runningCount() == 0; }));
    QGuiApplication::clipboard()->clear();
}

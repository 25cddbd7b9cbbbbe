// The beat of a recording's grabs: every frame due at 30 a second is either in the file, on
// its beat, or counted as lost; and what the writer repeats is always the newest picture.
// The frame clock on its own, then whole recordings (real writer, real files) of a screen
// whose grabs the tests shape.
#include "MediaProbe.h"
#include "platform/ScreenGrabber.h"
#include "record/FrameClock.h"
#include "record/RecordingSession.h"
#include "record/VideoFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

using record::FrameClock;
using record::RecordingSession;

constexpr std::int64_t kStart = 5000000;
std::int64_t at(double ms)
{
    return kStart + std::int64_t(std::llround(ms * 1000));
}

TEST(FrameClock, EachGrabFillsTheNearestSlotAndCountsTheSlotsItSkipped)
{
    struct Case {
        const char *what;
        std::vector<double> grabsMs; // when the grabs start, after the clock's start
        std::vector<std::int64_t> slots;
        int lost;
        double nextDueMs;
    };
    const Case cases[] = {
        {"on the beat", {0, 33.334, 66.667, 100}, {0, 1, 2, 3}, 0, 133.333},
        {"each a little late", {0.5, 40, 70, 110}, {0, 1, 2, 3}, 0, 133.333},
        // Its picture is nearer to the next slot's time: the slot it was due on is lost.
        {"more than half an interval late", {0, 55}, {0, 2}, 1, 100},
        // The grab after a stall fills the slot of its moment; the beat stays where it was
        // (the next is due at 166.7 ms, not one interval after the late grab).
        {"after a stall", {0, 120}, {0, 4}, 3, 166.667},
        {"a grab before its slot", {0, 10}, {0, 1}, 0, 66.667},
        {"stalls that add up", {0, 60, 130, 200, 290}, {0, 2, 4, 6, 9}, 5, 333.333},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameClock clock(kStart, 30);
        std::vector<std::int64_t> slots;
        for (double ms : c.grabsMs)
            slots.push_back(clock.take(at(ms)));
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(clock.lost(), c.lost);
        EXPECT_NEAR(double(clock.nextDueUs() - kStart) / 1000, c.nextDueMs, 0.002);
    }
}

TEST(FrameClock, SlotsDueBeforeTheStopAndNeverGrabbedCountAsLost)
{
    struct Case {
        const char *what;
        std::vector<double> grabsMs;
        double stopMs;
        int lost;
    };
    const Case cases[] = {
        {"stopped between two grabs", {0, 33.334, 66.667}, 80, 0},
        // A grab that was still running at the stop: the slots of its time were due.
        {"stopped during a long grab", {0, 33.334}, 200, 4},
        // A slot that begins at the very moment of the stop was not due.
        {"stopped as a slot begins", {0}, 66.666, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameClock clock(kStart, 30);
        for (double ms : c.grabsMs)
            clock.take(at(ms));
        clock.stopAt(at(c.stopMs));
        EXPECT_EQ(clock.lost(), c.lost);
    }
}

TEST(FrameClock, TheBeatDoesNotDriftOverHours)
{
    FrameClock clock(kStart, 30);
    EXPECT_EQ(clock.slotUs(108000), kStart + 3600LL * 1000000);
    EXPECT_EQ(clock.dueBefore(kStart + 3600LL * 1000000), 108000);
    EXPECT_EQ(clock.dueBefore(kStart + 3600LL * 1000000 + 1), 108001);
    EXPECT_EQ(clock.take(kStart + 3600LL * 1000000 + 10000), 108000);
}

// A screen whose grabs the test shapes: grab n returns picture(n) after running during(n)
// on the grabbing thread (where a test makes a grab slow, as a busy machine does).
class ShapedScreen : public ScreenGrabber {
public:
    std::function<QImage(int)> picture;
    std::function<void(int)> during;
    std::atomic<int> grabs{0};

    QImage grab(const QRect &, bool, QString *) override
    {
        const int n = grabs++;
        if (during)
            during(n);
        return picture(n);
    }
};

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Times of the video packets of a file, in seconds from its first.
std::vector<double> videoPacketTimes(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"),
             QStringLiteral("packet=pts_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
             path});
    p.waitForFinished(30000);
    std::vector<double> times;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    }
    std::sort(times.begin(), times.end());
    const double first = times.empty() ? 0 : times.front();
    for (double &t : times)
        t -= first;
    return times;
}

struct Recorded {
    RecordingSession::Outcome outcome;
    QString path;
};

// Records the shaped screen until `stopWhen` holds, then stops; `afterStop` runs once the
// stop was asked for (to let a held grab go).
Recorded recordShaped(ShapedScreen &screen, const QString &name,
                      const std::function<bool()> &stopWhen,
                      const std::function<void()> &afterStop = {}, int fps = 30,
                      QSize size = {320, 240})
{
    RecordingSession::Options o;
    o.pixels = QRect(QPoint(), size);
    o.output = size;
    o.maxFps = fps;
    o.path = QDir(test::testRoot()).filePath(name);
    QFile::remove(o.path);
    auto session = std::make_unique<RecordingSession>(o, &screen);
    session->start({}, {});
    // Generous: a sanitized build on a busy machine grabs and compares far more slowly.
    EXPECT_TRUE(test::waitUntil(stopWhen, 120000));
    std::atomic<bool> done{false};
    Recorded r;
    r.path = o.path;
    session->stop([&](const RecordingSession::Outcome &outcome) {
        r.outcome = outcome;
        done = true;
    });
    if (afterStop)
        afterStop();
    EXPECT_TRUE(test::waitUntil([&] { return done.load(); }, 30000));
    session.reset();
    return r;
}

// The grabs' costs vary as on a busy machine; whatever they cost, each slot of the 30 a
// second from the first frame to the stop is either a frame of the file, at the time of its
// slot, or a lost frame in the count the log writes.
TEST(RecordingFrames, EveryFrameDueIsInTheFileOnItsBeatOrCountedAsLost)
{
    struct Case {
        const char *what;
        // Grab n (the first four warm the buffers before the clock starts) on the grabbing
        // thread; `held` is set while a grab waits for the stop.
        std::function<void(int, std::atomic<bool> &held, std::atomic<bool> &stopped)> during;
        bool stopWhileHeld;
    };
    const Case cases[] = {
        {"grabs that stall now and then",
         [](int n, std::atomic<bool> &, std::atomic<bool> &) {
             if (n >= 4 && n % 6 == 0)
                 std::this_thread::sleep_for(std::chrono::milliseconds(150));
         },
         false},
        {"a grab still running at the stop",
         [](int n, std::atomic<bool> &held, std::atomic<bool> &stopped) {
             if (n != 30)
                 return;
             held = true;
             while (!stopped)
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ShapedScreen screen;
        std::atomic<bool> held{false};
        std::atomic<bool> stopped{false};
        // A new picture at every grab, as a playing video gives.
        screen.picture = [](int n) {
            return filled({320, 240}, QColor::fromHsv(n * 37 % 360, 200, 200));
        };
        screen.during = [&](int n) { c.during(n, held, stopped); };
        QElapsedTimer clock;
        clock.start();
        qint64 heldAt = -1;
        const Recorded r = recordShaped(
            screen, QStringLiteral("beat.mp4"),
            [&] {
                if (!c.stopWhileHeld)
                    return clock.elapsed() > 3000;
                // Half a second into the held grab: fifteen slots pass without a grab.
                if (held && heldAt < 0)
                    heldAt = clock.elapsed();
                return heldAt >= 0 && clock.elapsed() > heldAt + 500;
            },
            [&] { stopped = true; });
        ASSERT_EQ(r.outcome.kind, RecordingSession::Outcome::Kind::written)
            << r.outcome.error.toStdString();
        const int due = int(std::ceil(r.outcome.seconds * 30 - 1e-6));
        EXPECT_NEAR(r.outcome.frames + r.outcome.lostFrames, due, 1)
            << r.outcome.frames << " frames, " << r.outcome.lostFrames << " lost, " << due
            << " due";
        if (c.stopWhileHeld) {
            EXPECT_GE(r.outcome.lostFrames, 14);
        }

        // Each frame of the file starts on a slot of the beat (the file keeps milliseconds),
        // and the slots between two frames are exactly the lost ones.
        const std::vector<double> times = videoPacketTimes(r.path);
        ASSERT_EQ(int(times.size()), r.outcome.frames);
        int gaps = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double slot = std::round(times[i] * 30);
            EXPECT_NEAR(times[i] * 1000, slot * 1000 / 30, 1.5) << "frame " << i;
            if (i > 0)
                gaps += int(slot - std::round(times[i - 1] * 30)) - 1;
        }
        // After the last frame, the slots up to the stop.
        const int tail = due - 1 - int(std::round(times.back() * 30));
        EXPECT_NEAR(gaps + tail, r.outcome.lostFrames, 1);
    }
}

// A picture that found the writer's queue full is lost (and counted), but the grabs that
// show the same picture afterwards must bring it into the file: the writer may repeat only
// a picture it has, never stand in for a new one with the one before.
TEST(RecordingFrames, APictureLostAtAFullQueueStillReachesTheFileWithTheNextGrab)
{
    ShapedScreen screen;
    const QSize size(1280, 720);
    // A different noisy picture at each grab keeps the writer busy (the grabs come a thousand
    // times a second): the queue is full nearly always. From grab 80 on, one still picture.
    std::vector<QImage> noise;
    for (int i = 0; i < 5; ++i) {
        QImage image(size, QImage::Format_RGB32);
        quint32 seed = 2654435761u * quint32(i + 1);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = 0xff000000u | (seed >> 8);
            }
        }
        noise.push_back(image);
    }
    const QImage still = filled(size, QColor(20, 200, 60));
    screen.picture = [&](int n) {
        // A fresh copy each time, as the real grabber hands out new buffers.
        return n < 80 ? noise[std::size_t(n) % noise.size()].copy() : still.copy();
    };
    const Recorded r = recordShaped(
        screen, QStringLiteral("queue.mp4"), [&] { return screen.grabs.load() > 400; }, {}, 1000,
        size);
    ASSERT_EQ(r.outcome.kind, RecordingSession::Outcome::Kind::written)
        << r.outcome.error.toStdString();
    record::FrameReader reader;
    ASSERT_TRUE(reader.open(r.path));
    const QImage last =
        reader.frameAt(reader.seconds() - 0.0005).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(last.isNull());
    const QRgb centre = last.pixel(last.width() / 2, last.height() / 2);
    EXPECT_NEAR(qRed(centre), 20, 12);
    EXPECT_NEAR(qGreen(centre), 200, 12);
    EXPECT_NEAR(qBlue(centre), 60, 12);
}

} // namespace
} // namespace vistrel

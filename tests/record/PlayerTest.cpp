// The player of the result window: the first picture, playing, seeking, the end of the file,
// its sound, and nothing left running once the window has closed.
#include "MediaProbe.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "platform/AudioCapture.h"
#include "record/FrameView.h"
#include "record/Mp4Writer.h"
#include "record/RecordResultWindow.h"
#include "record/TrimBar.h"
#include "record/VideoPlayer.h"
#include "support/OpenWindows.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vistrel {
namespace {

using namespace vistrel::test;

// The grey of the recording's background at a time: it brightens by 2.2 levels per frame,
// so a picture tells which moment it shows.
constexpr int kSeconds = 3;
int greyAt(qint64 ms)
{
    return 20 + int(ms * 200 / (kSeconds * 1000));
}

// The grey of a picture, read left of the moving square.
int greyOf(const QImage &frame)
{
    return frame.isNull() ? -1 : qGray(frame.pixel(frame.width() / 16, frame.height() / 8));
}

// A three-second recording of a moving square on a background that brightens with time.
QString makeRecording(const QString &name)
{
    const QString path = QDir(testRoot()).filePath(name);
    QFile::remove(path);
    record::Mp4Writer writer;
    record::Mp4Writer::Options o;
    o.path = path;
    o.source = o.output = QSize(320, 240);
    QString error;
    if (!writer.open(o, &error))
        return {};
    QImage frame(320, 240, QImage::Format_RGB32);
    for (int ms = 0; ms < kSeconds * 1000; ms += 33) {
        const int grey = greyAt(ms);
        frame.fill(QColor(grey, grey, grey));
        for (int y = 100; y < 140; ++y)
            for (int x = 40 + ms / 12; x < 80 + ms / 12; ++x)
                frame.setPixel(x, y, qRgb(250, 40, 40));
        if (!writer.addVideo(frame, ms * 1000LL, &error))
            return {};
    }
    return writer.finish(kSeconds * 1000000LL, &error) ? path : QString();
}

// The threads of this process by name, apart from the thread pools' (Qt's and our work pool:
// their idle threads come and go on their own time).
QStringList threadNames()
{
    QStringList names;
    for (const QString &task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        // The kernel keeps 15 bytes of a thread's name.
        const QString workers = QString::fromUtf8(workPool()->objectName().toUtf8().left(15));
        if (name != QLatin1String("Thread (pooled)") && name != workers)
            names << name;
    }
    names.sort();
    return names;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = makeRecording(QStringLiteral("player.mp4"));
        ASSERT_FALSE(path_.isEmpty());
        player_.setSource(path_);
        ASSERT_TRUE(waitUntil([&] { return player_.duration() > 0 && !player_.frame().isNull(); }));
    }

    // Waits until the picture shown is the one of that time (within a frame or two).
    bool showsTimeNear(qint64 ms)
    {
        return waitUntil([&] { return std::abs(greyOf(player_.frame()) - greyAt(ms)) <= 6; });
    }

    QString path_;
    record::VideoPlayer player_;
};

TEST_F(PlayerTest, OpensPausedOnTheFirstPictureInTheVideosOwnSize)
{
    EXPECT_NEAR(player_.duration(), kSeconds * 1000, 60);
    EXPECT_FALSE(player_.isPlaying());
    EXPECT_EQ(player_.position(), 0);
    EXPECT_EQ(player_.frame().size(), QSize(320, 240));
    EXPECT_TRUE(showsTimeNear(0)) << greyOf(player_.frame());
    // The square of the first picture, where it was drawn.
    const QRgb square = player_.frame().pixel(60, 120);
    EXPECT_GT(qRed(square), 200);
    EXPECT_LT(qGreen(square), 90);
}

TEST_F(PlayerTest, SeekingShowsThePictureOfThatTimeForwardAndBack)
{
    // Key frames lie far apart: the picture must still be the one of the time asked for.
    for (const qint64 ms : {1500, 400, 2700, 1000}) {
        player_.setPosition(ms);
        EXPECT_EQ(player_.position(), ms);
        EXPECT_TRUE(showsTimeNear(ms))
            << ms << " ms shows grey " << greyOf(player_.frame()) << ", expected " << greyAt(ms);
    }
    // Scaled into the room the view offers, keeping the shape.
    player_.setOutputSize(QSize(200, 200));
    EXPECT_TRUE(waitUntil([&] { return player_.frame().size() == QSize(200, 150); }));
    EXPECT_TRUE(showsTimeNear(1000));
}

TEST_F(PlayerTest, PlayingAdvancesWithTheClockAndPausingHolds)
{
    QList<bool> playing;
    QObject::connect(&player_, &record::VideoPlayer::playingChanged,
                     [&](bool on) { playing.append(on); });
    player_.play();
    EXPECT_TRUE(player_.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return player_.position() >= 800; }));
    player_.pause();
    const qint64 held = player_.position();
    EXPECT_TRUE(showsTimeNear(held));
    // A second player of the same file is the clock: while it plays 300 ms on, the paused
    // one stays where it is.
    record::VideoPlayer clock;
    clock.setSource(path_);
    ASSERT_TRUE(waitUntil([&] { return clock.duration() > 0 && !clock.frame().isNull(); }));
    clock.play();
    ASSERT_TRUE(waitUntil([&] { return clock.position() >= 300; }));
    EXPECT_EQ(player_.position(), held) << "paused, the position stays";
    EXPECT_EQ(playing, (QList<bool>{true, false}));

    // Played to the end, it stops there; playing again starts over.
    player_.setPosition(2600);
    player_.play();
    ASSERT_TRUE(waitUntil([&] { return !player_.isPlaying(); }));
    EXPECT_EQ(player_.position(), player_.duration());
    player_.play();
    EXPECT_LT(player_.position(), 300);
    EXPECT_TRUE(player_.isPlaying());
}

// The sound of a recording reaches the desktop's default output (the test session's null
// sink, whose monitor is read back here).
TEST(PlayerSound, PlaysTheRecordingsSoundThroughTheSoundServer)
{
    const QString path = QDir(testRoot()).filePath(QStringLiteral("tone.mp4"));
    QFile::remove(path);
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=gray:s=160x120:r=30:d=6"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=660:sample_rate=48000:duration=6"),
                     QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                     QStringLiteral("aac"), QStringLiteral("-shortest"), path})
                    .has_value());
    QString error;
    std::unique_ptr<AudioCapture> monitor =
        AudioCapture::open(AudioCapture::Source::systemAudio, &error);
    ASSERT_TRUE(monitor) << error.toStdString();

    record::VideoPlayer player;
    player.setSource(path);
    ASSERT_TRUE(waitUntil([&] { return player.duration() > 0; }));
    player.play();
    // What the output plays for four seconds (the first data of a monitor comes late).
    std::vector<float> heard;
    const std::size_t until = 4 * 48000;
    AudioCapture::Chunk chunk;
    while (heard.size() < until && monitor->read(&chunk)) {
        for (int i = 0; i < chunk.frames; ++i)
            heard.push_back(float(chunk.samples[i * monitor->channels()]) / 32768.f);
    }
    player.pause();
    monitor->close();
    // The last two seconds: the tone of the file, far above any other.
    const std::vector<float> tail(heard.end() - 2 * 48000, heard.end());
    EXPECT_GT(tonePower(tail, 660), 100 * tonePower(tail, 440));
    EXPECT_GT(tonePower(tail, 660), 1e-4);
}

// The result window's player starts its threads with the recording and takes every one of
// them away when the window closes: nothing of playing stays in a tray program.
TEST(ResultWindowPlayer, ShowsTheFirstPicturePlaysAndLeavesNoThreadBehind)
{
    const QString folder = QDir(testRoot()).filePath(QStringLiteral("player-shots"));
    QDir().mkpath(folder);
    Prefs::setSaveDir(folder);
    Prefs::setAutoSave(false);
    const QString path = makeRecording(QStringLiteral("Vistrel 录屏 player.mp4"));
    ASSERT_FALSE(path.isEmpty());
    // Qt starts a few threads of its own with the first window it shows (the session bus):
    // those stay, whatever the window.
    {
        QWidget first;
        first.show();
        waitUntil([&] { return first.windowHandle() && first.windowHandle()->isExposed(); });
    }
    const QString before = threadNames().join(QStringLiteral(", "));

    RecordResultWindow::open(path, false);
    ASSERT_EQ(test::livingWindows<RecordResultWindow>().size(), 1);
    QPointer<RecordResultWindow> window = test::livingWindows<RecordResultWindow>().first();
    record::FrameView *view = window->frameView();
    // The first picture fills the view's room (its shape kept) and shows on screen.
    const auto fitted = [&] {
        return QSizeF(320, 240).scaled(QSizeF(view->pixelSize()), Qt::KeepAspectRatio).toSize();
    };
    EXPECT_TRUE(waitUntil([&] { return view->frame().size() == fitted(); }))
        << view->frame().width() << "x" << view->frame().height();
    ASSERT_TRUE(waitUntil([&] {
        const QImage shown = view->grab().toImage();
        return std::abs(qGray(shown.pixel(shown.width() / 2, shown.height() / 8)) - greyAt(0)) <= 6;
    }));
    EXPECT_NEAR(window->trimBar()->duration(), kSeconds * 1000, 60);

    // The play button plays: the bar's position moves on.
    window->playButton()->click();
    EXPECT_TRUE(waitUntil([&] { return window->player()->position() > 500; }));
    EXPECT_TRUE(waitUntil([&] { return greyOf(view->frame()) > greyAt(400); }));
    // A click on the bar seeks there.
    window->player()->pause();
    Q_EMIT window->trimBar()->seekRequested(2000);
    EXPECT_TRUE(waitUntil([&] { return std::abs(greyOf(view->frame()) - greyAt(2000)) <= 6; }));
    EXPECT_EQ(window->player()->position(), 2000);
    window->playButton()->click();
    EXPECT_TRUE(threadNames().contains(QStringLiteral("vistrel-picture")));

    window->close();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(threadNames().join(QStringLiteral(", ")), before);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace vistrel

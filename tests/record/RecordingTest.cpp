// Recordings of a real X display with a real sound server (scripts/test-session starts both):
// the file's streams, audio, click rings, the refusals and the finish on quit.
#include "MediaProbe.h"
#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "output/Toast.h"
#include "platform/AudioCapture.h"
#include "platform/ScreenGrabber.h"
#include "record/RecordControls.h"
#include "record/RecordResultWindow.h"
#include "record/RecordRules.h"
#include "record/RecordingSession.h"
#include "record/ScreenRecorder.h"
#include "record/VideoFile.h"
#include "support/ChildProcess.h"
#include "support/DesktopTools.h"
#include "support/OpenWindows.h"
#include "support/SoundServer.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <future>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

using namespace vistrel::test;

// Moving content under the recorded region, so that every frame differs.
class Stage : public QWidget {
public:
    explicit Stage(const QRect &global)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(global);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            ++step_;
            update();
        });
        timer->start(33);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(40, 60, 90));
        p.fillRect(QRect(step_ * 7 % width(), 0, 40, 60), QColor(230, 230, 230));
    }

private:
    int step_ = 0;
};

// The region used throughout: 1000 × 700 points on the primary screen, 20 points below its
// top (Qt's coordinates), so the stop panel goes below it.
const QRect regionGlobal(100, 20, 1000, 700);

QRectF regionPoints()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QRectF(regionGlobal.x() - screen.x(),
                  screen.y() + screen.height() - regionGlobal.y() - regionGlobal.height(),
                  regionGlobal.width(), regionGlobal.height());
}

// Whether a source carries sound (a sample away from silence) within ten seconds.
bool soundArrives(AudioCapture::Source source)
{
    QString error;
    std::unique_ptr<AudioCapture> capture = AudioCapture::open(source, &error);
    if (!capture)
        return false;
    QElapsedTimer clock;
    clock.start();
    AudioCapture::Chunk chunk;
    while (clock.elapsed() < 10000 && capture->read(&chunk)) {
        for (int i = 0; i < chunk.frames * capture->channels(); ++i) {
            if (std::abs(chunk.samples[i]) > 1000)
                return true;
        }
    }
    return false;
}

// The time the stop panel shows; -1 while no panel is up.
int panelSeconds()
{
    ScreenRecorder *recorder = ScreenRecorder::current();
    if (!recorder || !recorder->panel())
        return -1;
    const QStringList parts = recorder->panel()->timeText().split(QLatin1Char(':'));
    int seconds = 0;
    for (const QString &part : parts)
        seconds = seconds * 60 + part.toInt();
    return seconds;
}

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Prefs::setRecordSystemAudio(true);
        Prefs::setRecordMic(true);
        Prefs::setRecordClicks(true);
        Prefs::setAutoSave(false);
        ScreenRecorder::setFinishedObserver([this](const QString &path, bool mix) {
            // A copy, as the result window mixes and finally deletes its file.
            finished_ = QDir(testRoot()).filePath(QStringLiteral("finished-%1.mp4").arg(++count_));
            QFile::remove(finished_);
            QFile::copy(path, finished_);
            mix_ = mix;
        });
    }

    void TearDown() override
    {
        ScreenRecorder::setFinishedObserver(nullptr);
        if (ScreenRecorder::current())
            ScreenRecorder::current()->stop();
        waitUntil([] { return !ScreenRecorder::current(); }, 15000);
        for (RecordResultWindow *w : test::livingWindows<RecordResultWindow>())
            w->close();
        waitUntil([] { return test::livingWindows<RecordResultWindow>().isEmpty(); });
    }

    // Records for `ms`, running `during` at the given time; the finished file's copy.
    QString record(int ms, const std::function<void(qint64 elapsed)> &during = {})
    {
        finished_.clear();
        QElapsedTimer clock;
        clock.start();
        ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
        bool ran = false;
        waitUntil(
            [&] {
                if (!ran && during && clock.elapsed() > ms / 2) {
                    ran = true;
                    during(clock.elapsed());
                }
                return clock.elapsed() >= ms;
            },
            ms + 5000);
        if (!ScreenRecorder::current())
            return {};
        ScreenRecorder::current()->stop();
        waitUntil([this] { return !finished_.isEmpty(); }, 15000);
        return finished_;
    }

    QString finished_;
    bool mix_ = false;
    int count_ = 0;
};

TEST_F(RecordingTest, RecordsRegionAsH264WithBothAudioSourcesThenMixesThemDown)
{
    Stage stage(regionGlobal);
    QObject owner;
    QProcess *system = playTone(440, QStringLiteral("vsink"), &owner);
    QProcess *mic = playTone(1000, QStringLiteral("vmicsink"), &owner);
    // The null sinks pass sound on only a moment after a player connects: record once both
    // tones are heard.
    for (const auto source : {AudioCapture::Source::systemAudio, AudioCapture::Source::microphone})
        ASSERT_TRUE(soundArrives(source));
    // Three seconds of the file's own time, as the stop panel counts it: the grabber's warm-up
    // before the first frame is not part of the file, and takes long on a loaded machine.
    finished_.clear();
    ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
    ASSERT_TRUE(waitUntil([] { return panelSeconds() >= 3; }, 20000));
    ASSERT_NE(ScreenRecorder::current(), nullptr);
    ScreenRecorder::current()->stop();
    ASSERT_TRUE(waitUntil([this] { return !finished_.isEmpty(); }, 15000));
    const QString file = finished_;
    stopProcess(system);
    stopProcess(mic);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(mix_);

    const QJsonObject probe = ffprobe(file);
    const QList<QJsonObject> video = streamsOf(probe, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0][QStringLiteral("codec_name")].toString(), QStringLiteral("h264"));
    EXPECT_EQ(video[0][QStringLiteral("profile")].toString(), QStringLiteral("High"));
    EXPECT_EQ(video[0][QStringLiteral("pix_fmt")].toString(), QStringLiteral("yuv420p"));
    const double k = QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(video[0][QStringLiteral("width")].toInt(), int(1000 * k));
    EXPECT_EQ(video[0][QStringLiteral("height")].toInt(), int(700 * k));
    const QList<QJsonObject> audio = streamsOf(probe, QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), 2);
    for (const QJsonObject &a : audio) {
        EXPECT_EQ(a[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
        EXPECT_EQ(a[QStringLiteral("sample_rate")].toString(), QStringLiteral("48000"));
        EXPECT_EQ(a[QStringLiteral("channels")].toInt(), 2);
    }
    // The file starts with the first frame and ends at the stop.
    EXPECT_GE(durationOf(probe), 2.9);
    EXPECT_LT(durationOf(probe), 4.0);

    // The encoder's settings, as written into the stream: 3 bits per pixel, a key frame
    // every 30 frames at the latest.
    QFile bytes(file);
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    const QByteArray data = bytes.readAll();
    const qint64 kbps = record::videoBitRate(QSize(int(1000 * k), int(700 * k))) / 1000;
    EXPECT_TRUE(data.contains(QByteArray("bitrate=") + QByteArray::number(kbps) + ' '));
    EXPECT_TRUE(data.contains("keyint=30 "));
    // And the stream itself stays near that rate (moving content, a generous tolerance).
    const double measured = video[0][QStringLiteral("bit_rate")].toString().toDouble();
    EXPECT_LT(measured, kbps * 1000 * 1.5);

    // The window mixes the two tracks into one that holds both tones.
    ASSERT_EQ(test::livingWindows<RecordResultWindow>().size(), 1);
    RecordResultWindow *window = test::livingWindows<RecordResultWindow>().first();
    ASSERT_TRUE(waitUntil([&] { return !window->busy(); }, 30000));
    const QJsonObject mixed = ffprobe(window->path());
    EXPECT_EQ(streamsOf(mixed, QStringLiteral("audio")).size(), 1);
    EXPECT_EQ(streamsOf(mixed, QStringLiteral("video")).size(), 1);
    const std::vector<float> samples = decodeAudio(window->path());
    ASSERT_GT(samples.size(), std::size_t(48000));
    const double p440 = tonePower(samples, 440);
    const double p1000 = tonePower(samples, 1000);
    const double quiet = std::max(tonePower(samples, 700), tonePower(samples, 1500));
    EXPECT_GT(p440, 50 * quiet);
    EXPECT_GT(p1000, 50 * quiet);

    // Closing the window deletes the temporary recording.
    const QString temporary = window->path();
    window->close();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(temporary); }));
}

bool amber(QRgb c)
{
    // The ring's amber, blended into the blue stage and softened by the video's chroma.
    return qRed(c) - qBlue(c) > 50 && qGreen(c) - qBlue(c) > 20 && qRed(c) > 110;
}
bool recordingRedPixel(QRgb c)
{
    return qRed(c) > 215 && qGreen(c) > 35 && qGreen(c) < 105 && qBlue(c) > 25 && qBlue(c) < 95;
}

TEST_F(RecordingTest, ClickShowsRippleInTheFramesAndOwnControlsStayOut)
{
    Prefs::setRecordSystemAudio(false);
    Prefs::setRecordMic(false);
    Stage stage(regionGlobal);
    const QPoint click(600, 370); // global, inside the region
    qint64 clickedAt = 0;
    const QString file = record(2400, [&](qint64 elapsed) {
        clickedAt = elapsed;
        ASSERT_TRUE(test::click(click));
    });
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(mix_);

    record::FrameReader reader;
    ASSERT_TRUE(reader.open(file));
    const double k = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QPoint local((click - regionGlobal.topLeft()) * k);
    double firstRing = -1;
    double lastRing = -1;
    QPoint ringCentre;
    int redFrames = 0;
    for (double t = 0; t < reader.seconds(); t += 1.0 / 30) {
        const QImage frame = reader.frameAt(t).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(frame.isNull());
        int count = 0;
        QPoint sum;
        for (int y = 0; y < frame.height(); y += 2) {
            for (int x = 0; x < frame.width(); x += 2) {
                const QRgb c = frame.pixel(x, y);
                if (amber(c)) {
                    ++count;
                    sum += QPoint(x, y);
                }
                if (recordingRedPixel(c))
                    ++redFrames;
            }
        }
        if (count > 8) {
            if (firstRing < 0) {
                firstRing = t;
                ringCentre = sum / count;
            }
            lastRing = t;
        }
    }
    ASSERT_GE(firstRing, 0) << "no ring in any frame";
    EXPECT_LT((ringCentre - local).manhattanLength(), 12 * k);
    // The ring appears with the click (the file starts a little after the start call) and
    // is gone after its 0.55 s.
    EXPECT_GT(firstRing, clickedAt / 1000.0 - 0.6);
    EXPECT_LT(firstRing, clickedAt / 1000.0 + 1.0);
    EXPECT_LT(lastRing - firstRing, 0.7);
    EXPECT_EQ(redFrames, 0) << "the frame or the stop panel is in the video";
}

TEST_F(RecordingTest, StoppingBeforeAnyFrameSaysNothingWasRecorded)
{
    ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
    ASSERT_NE(ScreenRecorder::current(), nullptr);
    ScreenRecorder::current()->stop();
    EXPECT_TRUE(waitUntil([] { return toastText() == L(QStringLiteral("没有录到画面")); }));
    EXPECT_EQ(ScreenRecorder::current(), nullptr);
    EXPECT_TRUE(test::livingWindows<RecordResultWindow>().isEmpty());
}

TEST_F(RecordingTest, MissingMicrophoneIsToldAndTheRecordingGoesOn)
{
    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}));
    Stage stage(regionGlobal);
    bool told = false;
    const QString file = record(2000, [&](qint64) {
        told = toastText() == L(QStringLiteral("没有麦克风权限，这次只录画面和电脑声音"));
    });
    pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
           QStringLiteral("master=vmicsink.monitor"), QStringLiteral("source_name=vmic")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")});
    EXPECT_TRUE(told);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(mix_);
    const QJsonObject probe = ffprobe(file);
    EXPECT_EQ(streamsOf(probe, QStringLiteral("video")).size(), 1);
    EXPECT_EQ(streamsOf(probe, QStringLiteral("audio")).size(), 1);
}

TEST_F(RecordingTest, QuittingFinishesTheRecordingIntoTheScreenshotsFolder)
{
    const QString folder = QDir(testRoot()).filePath(QStringLiteral("quit-shots"));
    QDir().mkpath(folder);
    Prefs::setSaveDir(folder);
    Stage stage(regionGlobal);
    ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
    // A second and a little by the stop panel, which counts the file's own time.
    ASSERT_TRUE(waitUntil([] { return panelSeconds() >= 1; }, 15000));
    // Recordings wait in a folder only the user can enter.
    ASSERT_NE(ScreenRecorder::current(), nullptr);
    const QFileInfo privateFolder(QFileInfo(ScreenRecorder::current()->path()).absolutePath());
    EXPECT_EQ(privateFolder.permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bool done = false;
    ScreenRecorder::finishForQuit([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 12000));
    EXPECT_EQ(ScreenRecorder::current(), nullptr);
    EXPECT_TRUE(test::livingWindows<RecordResultWindow>().isEmpty());
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(files.size(), 1);
    const QJsonObject probe = ffprobe(QDir(folder).filePath(files.first()));
    EXPECT_EQ(streamsOf(probe, QStringLiteral("video")).size(), 1);
    EXPECT_NEAR(durationOf(probe), 1.5, 0.5);
}

// A sound server that stops answering (here: a socket that takes the connection and never
// replies) holds up neither the start nor the stop: the recording goes on without sound and
// says so.
TEST_F(RecordingTest, SoundServerThatDoesNotAnswerIsLeftOutWithAMessage)
{
    const QString socket = QDir(testRoot()).filePath(QStringLiteral("mute-pulse.sock"));
    QLocalServer mute;
    QLocalServer::removeServer(socket);
    ASSERT_TRUE(mute.listen(socket));
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("PULSE_SERVER", value); }
    } restore{server};

    // The source on its own: refused within a few seconds, with the reason.
    QElapsedTimer clock;
    clock.start();
    QString error;
    auto opened = std::async(std::launch::async, [&] {
        return AudioCapture::open(AudioCapture::Source::systemAudio, &error) != nullptr;
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        mute.close(); // the connection breaks, and the waiting call returns
        FAIL() << "waits for the sound server without a limit";
    }
    EXPECT_FALSE(opened.get());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_LT(clock.elapsed(), 6000);

    // A recording with both sources: the picture alone, and the user is told.
    Stage stage(regionGlobal);
    finished_.clear();
    ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
    EXPECT_TRUE(waitUntil(
        [] { return toastText() == L(QStringLiteral("电脑声音和麦克风都无法录制，这次只录画面")); },
        15000));
    // The sources are given up; the result window's player talks to the real server (Qt
    // Multimedia's own waits for a mute one last minutes).
    qputenv("PULSE_SERVER", server);
    // The picture is being recorded by now; a second of it.
    QElapsedTimer recording;
    recording.start();
    waitUntil([&] { return recording.elapsed() > 1500; });
    ASSERT_NE(ScreenRecorder::current(), nullptr);
    ScreenRecorder::current()->stop();
    ASSERT_TRUE(waitUntil([this] { return !finished_.isEmpty(); }, 15000));
    const QJsonObject probe = ffprobe(finished_);
    EXPECT_EQ(streamsOf(probe, QStringLiteral("video")).size(), 1);
    EXPECT_EQ(streamsOf(probe, QStringLiteral("audio")).size(), 0);
}

// A sound server that takes the connection and never answers (hung, stopped): the picture
// starts at once, the stop panel counts the time of the file, and both the stop and the
// quit finish the file without waiting for the server.
TEST_F(RecordingTest, MuteSoundServerHoldsUpNeitherThePictureNorTheEnd)
{
    const QString socket = QDir(testRoot()).filePath(QStringLiteral("silent-pulse.sock"));
    QLocalServer mute;
    QLocalServer::removeServer(socket);
    ASSERT_TRUE(mute.listen(socket));
    const QString folder = QDir(testRoot()).filePath(QStringLiteral("mute-quit-shots"));
    QDir().mkpath(folder);
    Prefs::setSaveDir(folder);
    struct Case {
        const char *name;
        bool quit;
    };
    for (const Case c : {Case{"stop", false}, Case{"quit", true}}) {
        SCOPED_TRACE(c.name);
        for (const QString &old : QDir(folder).entryList({QStringLiteral("*.mp4")}))
            QFile::remove(QDir(folder).filePath(old));
        test::UseSoundServer use("unix:" + socket.toUtf8());
        Stage stage(regionGlobal);
        finished_.clear();
        ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
        // Two seconds by the panel's clock.
        ASSERT_TRUE(waitUntil([] { return panelSeconds() >= 2; }, 15000));
        // The sources are given up by now; the result window's player talks to the real
        // server (Qt Multimedia's own waits for a mute one last minutes).
        EXPECT_EQ(toastText(), L(QStringLiteral("电脑声音和麦克风都无法录制，这次只录画面")));
        use.restore();
        QString file;
        if (c.quit) {
            bool done = false;
            ScreenRecorder::finishForQuit([&] { done = true; });
            ASSERT_TRUE(waitUntil([&] { return done; }, 12000));
            const QStringList files = QDir(folder).entryList({QStringLiteral("*.mp4")});
            ASSERT_EQ(files.size(), 1) << "the quit did not save the recording";
            file = QDir(folder).filePath(files.first());
        } else {
            ASSERT_NE(ScreenRecorder::current(), nullptr);
            ScreenRecorder::current()->stop();
            ASSERT_TRUE(waitUntil([this] { return !finished_.isEmpty(); }, 15000))
                << "the stop gave no recording";
            file = finished_;
        }
        EXPECT_EQ(ScreenRecorder::current(), nullptr);
        const QJsonObject probe = ffprobe(file);
        EXPECT_EQ(streamsOf(probe, QStringLiteral("video")).size(), 1);
        EXPECT_EQ(streamsOf(probe, QStringLiteral("audio")).size(), 0);
        // The file holds what the panel counted: two seconds and the moment until the
        // stop.
        EXPECT_GE(durationOf(probe), 1.9);
        EXPECT_LT(durationOf(probe), 3.0);
        for (RecordResultWindow *w : test::livingWindows<RecordResultWindow>())
            w->close();
    }
}

// A sound server that goes away during a recording (crashed, killed): the user is told,
// and the picture goes on to the stop.
TEST_F(RecordingTest, SoundServerThatGoesAwayIsToldAndThePictureGoesOn)
{
    test::SoundServer server(
        QStringLiteral("dying-pulse"),
        {QStringLiteral("module-null-sink sink_name=dsink rate=48000 channels=2"),
         QStringLiteral("module-remap-source master=dsink.monitor source_name=dmic")});
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("dsink")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("dmic")}));
    test::UseSoundServer use(server.address());
    Stage stage(regionGlobal);
    finished_.clear();
    ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
    ASSERT_TRUE(waitUntil([] { return panelSeconds() >= 1; }, 15000));
    server.kill();
    EXPECT_TRUE(waitUntil(
        [] { return toastText() == L(QStringLiteral("录屏的声音中断了，接下来只录画面")); }));
    use.restore();
    ASSERT_TRUE(waitUntil([] { return panelSeconds() >= 3; }, 15000));
    ASSERT_NE(ScreenRecorder::current(), nullptr);
    ScreenRecorder::current()->stop();
    ASSERT_TRUE(waitUntil([this] { return !finished_.isEmpty(); }, 15000));
    const QJsonObject probe = ffprobe(finished_);
    EXPECT_EQ(streamsOf(probe, QStringLiteral("video")).size(), 1);
    // Both sources were recorded until the server went, and the picture after it.
    EXPECT_EQ(streamsOf(probe, QStringLiteral("audio")).size(), 2);
    EXPECT_GE(durationOf(probe), 2.9);
}

// What the recorder says about its sound reads whole on one line within the smallest
// screen, in every language; VISTREL_SCREENSHOT_DIR keeps a picture of each.
TEST(RecordingSound, EachSoundToastFitsTheScreenInEachLanguage)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    int narrowest = std::numeric_limits<int>::max();
    for (const QScreen *screen : QGuiApplication::screens())
        narrowest = std::min(narrowest, screen->availableGeometry().width());
    const AppLanguage was = AppLanguages::current();
    const struct {
        const char *key;
        const char *name;
    } toasts[] = {{"录屏的声音中断了，接下来只录画面", "sound-lost"},
                  {"电脑声音和麦克风都无法录制，这次只录画面", "no-sound"},
                  {"电脑声音无法录制，这次录下的视频没有电脑声音", "no-system-audio"}};
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        AppLanguages::setCurrentForTesting(language);
        for (const auto &t : toasts) {
            SCOPED_TRACE(std::string(t.name) + " in " +
                         AppLanguages::rawValue(language).toStdString());
            const QString text = L(QString::fromUtf8(t.key));
            if (language != AppLanguage::zh) {
                EXPECT_NE(text, QString::fromUtf8(t.key)) << "not translated";
            }
            Toast::show(text, 3);
            ASSERT_TRUE(waitUntil([&] { return toastText() == text; }));
            QWidget *shown = Toast::current();
            EXPECT_LE(shown->width(), narrowest - 40);
            if (!shots.isEmpty())
                shown->grab().save(
                    QString::fromLocal8Bit(shots) +
                    QStringLiteral("/recording-%1-%2.png")
                        .arg(QString::fromLatin1(t.name), AppLanguages::rawValue(language)));
        }
    }
    AppLanguages::setCurrentForTesting(was);
}

// System audio that cannot be recorded is said, as a missing microphone is; the file has
// no silent track pretending otherwise.
TEST_F(RecordingTest, MissingSystemAudioIsToldAndTheRecordingGoesOn)
{
    Prefs::setRecordMic(false);
    // No output to record at all: the sound server refuses the source, as one without sinks
    // does (AudioCapture.SystemAudioOfAServerWithoutOutputsIsRefusedWithTheReason).
    AudioCapture::setOpener([](AudioCapture::Source, QString *error, const std::atomic<bool> *) {
        *error = QStringLiteral("the sound server has no output");
        return std::unique_ptr<AudioCapture>();
    });
    struct Restore {
        ~Restore() { AudioCapture::setOpener({}); }
    } restore;
    Stage stage(regionGlobal);
    finished_.clear();
    ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
    EXPECT_TRUE(waitUntil([] {
        return toastText() == L(QStringLiteral("电脑声音无法录制，这次录下的视频没有电脑声音"));
    }));
    ASSERT_NE(ScreenRecorder::current(), nullptr);
    ScreenRecorder::current()->stop();
    ASSERT_TRUE(waitUntil([this] { return !finished_.isEmpty(); }, 15000));
    EXPECT_EQ(streamsOf(ffprobe(finished_), QStringLiteral("audio")).size(), 0);
}

// The stop panel can be dragged anywhere, also into the recorded region: its clicks never
// draw rings, at its new place.
TEST_F(RecordingTest, DraggedStopPanelTakesItsNoRingAreaAlong)
{
    Prefs::setRecordSystemAudio(false);
    Prefs::setRecordMic(false);
    Stage stage(regionGlobal);
    ScreenRecorder::start(QGuiApplication::primaryScreen(), regionPoints());
    ASSERT_TRUE(waitUntil([] {
        return ScreenRecorder::current() && ScreenRecorder::current()->panel() &&
               !ScreenRecorder::current()->ignoredClickArea().isEmpty();
    }));
    ScreenRecorder *recorder = ScreenRecorder::current();
    const double k = QGuiApplication::primaryScreen()->devicePixelRatio();
    const auto pixelsOf = [k](const QRect &r) {
        return QRect(int(r.x() * k), int(r.y() * k), int(r.width() * k), int(r.height() * k));
    };
    EXPECT_EQ(recorder->ignoredClickArea(), pixelsOf(recorder->panel()->geometry()));
    // Dragged by its background into the middle of the region.
    const QPoint from = recorder->panel()->geometry().topLeft() + QPoint(60, 18);
    ASSERT_TRUE(test::drag(from, QPoint(500, 300)));
    ASSERT_TRUE(
        waitUntil([&] { return recorder->panel()->geometry().contains(QPoint(500, 300)); }));
    EXPECT_TRUE(waitUntil(
        [&] { return recorder->ignoredClickArea() == pixelsOf(recorder->panel()->geometry()); }));
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

// A file that cannot be written ends in the writer's failure and leaves no file behind.
TEST(RecordingSession, WriterFailureIsReportedAndLeavesNoFile)
{
    const QString folder = QDir(test::testRoot()).filePath(QStringLiteral("gone"));
    record::RecordingSession::Options o;
    o.pixels = QRect(0, 0, 200, 100);
    o.output = QSize(200, 100);
    o.path = folder + QStringLiteral("/missing/x.mp4");
    record::RecordingSession session(o, ScreenGrabber::shared());
    QString failure;
    std::atomic<bool> failed{false};
    session.start({}, [&](const QString &error) {
        failure = error;
        failed = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return failed.load(); }));
    std::atomic<bool> done{false};
    record::RecordingSession::Outcome outcome;
    session.stop([&](const record::RecordingSession::Outcome &o) {
        outcome = o;
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    EXPECT_EQ(outcome.kind, record::RecordingSession::Outcome::Kind::failed);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(QFile::exists(o.path));
    EXPECT_FALSE(QFile::exists(o.path + QStringLiteral(".part")));
}

// Noise under the recorded region: no two frames alike, so the file grows at the encoder's
// full rate (2 MB in about 8 seconds at 320 × 240).
class NoiseStage : public QWidget {
public:
    explicit NoiseStage(const QRect &global)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          noise_(global.size(), QImage::Format_RGB32)
    {
        setGeometry(global);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { update(); });
        timer->start(33);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        auto *pixels = reinterpret_cast<quint32 *>(noise_.bits());
        for (qsizetype i = 0; i < noise_.sizeInBytes() / 4; ++i) {
            seed_ = seed_ * 1664525u + 1013904223u;
            pixels[i] = 0xff000000u | (seed_ >> 8);
        }
        QPainter(this).drawImage(0, 0, noise_);
    }

private:
    QImage noise_;
    quint32 seed_ = 1;
};

// Where the disk stops taking the recording: a file-size limit of 2 MiB (a quota) or a file
// system of 2 MiB that fills up.
struct WriteLimit {
    const char *name;
    bool smallFileSystem;
    qint64 bytes;
};

void PrintTo(const WriteLimit &limit, std::ostream *out)
{
    *out << limit.name;
}

class RecordingWriteFailure : public ::testing::TestWithParam<WriteLimit> {};

// A write that fails in the middle of a recording ends it there: the fragments that reached
// the disk before the failure stay as a whole, playable recording, and the failure is told.
TEST_P(RecordingWriteFailure, KeepsWhatReachedTheDiskBeforeIt)
{
    const WriteLimit limit = GetParam();
    const QString folder = QDir(test::testRoot()).filePath(QString::fromUtf8(limit.name));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Unmount {
        QString path;
        ~Unmount()
        {
            if (!path.isEmpty())
                test::run(QStringLiteral("umount"), {path});
        }
    } unmount;
    std::optional<test::ScopedFileSizeLimit> sizeLimit;
    if (limit.smallFileSystem) {
        if (!test::run(QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=2m"), QStringLiteral("tmpfs"), folder}))
            GTEST_SKIP() << "a file system of its own needs root (mount tmpfs)";
        unmount.path = folder;
    }
    const QRect region(40, 40, 320, 240);
    NoiseStage stage(region);
    ASSERT_TRUE(test::waitUntil([&] { return stage.isVisible(); }));
    record::RecordingSession::Options o;
    o.pixels = QRect(region.topLeft() * stage.devicePixelRatio(),
                     region.size() * stage.devicePixelRatio());
    o.output = QSize(320, 240);
    o.path = QDir(folder).filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4"));
    if (!limit.smallFileSystem)
        sizeLimit.emplace(rlim_t(limit.bytes));
    record::RecordingSession session(o, ScreenGrabber::shared());
    std::atomic<bool> failed{false};
    QElapsedTimer clock;
    clock.start();
    session.start({}, [&](const QString &) { failed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return failed.load(); }, 60000)) << "the disk never filled";
    const double failedAfter = double(clock.elapsed()) / 1000;
    EXPECT_TRUE(session.fileStarted());
    std::atomic<bool> done{false};
    record::RecordingSession::Outcome outcome;
    session.stop([&](const record::RecordingSession::Outcome &result) {
        outcome = result;
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 30000));
    sizeLimit.reset();

    EXPECT_EQ(outcome.kind, record::RecordingSession::Outcome::Kind::written);
    EXPECT_FALSE(outcome.stoppedEarly.isEmpty());
    ASSERT_TRUE(QFile::exists(o.path)) << "the recording was deleted";
    EXPECT_FALSE(QFile::exists(o.path + QStringLiteral(".part")));
    EXPECT_LE(QFileInfo(o.path).size(), limit.bytes);
    const std::optional<record::VideoFacts> facts = record::probeVideo(o.path);
    ASSERT_TRUE(facts.has_value());
    // All but the fragment that the failure cut off (a second at most) and the start.
    EXPECT_GE(facts->seconds, std::max(2.0, failedAfter - 2.0));
    EXPECT_NEAR(outcome.seconds, facts->seconds, 0.05);
    EXPECT_EQ(facts->size, QSize(320, 240));
    // Whole to its end: the last picture decodes.
    record::FrameReader reader;
    ASSERT_TRUE(reader.open(o.path));
    EXPECT_FALSE(reader.frameAt(facts->seconds - 0.1).isNull());
}

INSTANTIATE_TEST_SUITE_P(RecordingSession, RecordingWriteFailure,
                         ::testing::Values(WriteLimit{"FileSizeLimit", false, 2 * 1024 * 1024},
                                           WriteLimit{"FullFileSystem", true, 2 * 1024 * 1024}),
                         [](const ::testing::TestParamInfo<WriteLimit> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vistrel

// Recording and GIF export against ffmpeg doing the same work. Starts its own Xvfb
// (1920x1080), its own PulseAudio with a tone playing into the system sink, and an animated
// full-screen window in a child process, so it runs anywhere:
//   build/bench/bench_record
// Figures: CPU seconds per second of video and lost frames for 20 s of 1080p at 30 fps
// with system audio (ours and ffmpeg x11grab, the preset in the name, at our bit rate and
// key-frame interval); SSIM of our presets against the grabbed frames beside ffmpeg's
// libx264 encoding the same frames at the same bit rate; GIF export of a 10 s 1280x800 clip:
// time, size and SSIM, beside ffmpeg's palettegen/paletteuse.
// Run it inside the tests' session (it brings its own X server and sound server):
//   dbus-run-session -- scripts/test-session --exec build/bench/bench_record
//
// Recording, measured here (loaded 8-core machine, 2026-12), ours beside ffmpeg 5.1 at the
// same bit rate and key-frame interval:
//   the same 60 grabbed 1080p frames    size       SSIM       CPU s
//     ultrafast, ours                   0.915 MB   0.998318   1.04
//     ultrafast, ffmpeg                 0.918 MB   0.998317   1.64 (a process, raw input)
//     superfast, ours / ffmpeg          0.582 / 0.584 MB   0.997845 / 0.997843
//     veryfast, ours / ffmpeg           0.482 / 0.468 MB   0.998466 / 0.998453
//   20 s live, 1080p, 30 fps, system audio   CPU s/s   lost frames     size
//     ours, ultrafast                        0.36      0 (3 at load 16) 11.2 MB
//     ffmpeg x11grab, ultrafast              0.54-0.61 54-76            10.8-11.1 MB
// ffmpeg's lost frames are its "dup" count: frames x11grab did not deliver in time, filled
// with copies ("still" counts the near-empty packets of both). Ours were counted then only
// for grabs a whole interval late; the count now holds every frame due and not in the file,
// and bench/record_frames.cpp checks it against the frames a player showed. Before the closing
// frame went, ours was 25 % larger at the same SSIM (the stop encoded one more frame, often a key
// frame); before the warm-up grabs, the first second lost 5 to 52 frames.
#include "platform/X11ScreenGrabber.h"
#include "platform/XConnection.h"
#include "record/GifExporter.h"
#include "record/Mp4Writer.h"
#include "record/RecordRules.h"
#include "record/RecordingSession.h"
#include "record/VideoFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <future>
#include <memory>
#include <thread>

using namespace vistrel;

namespace {

const QRect kScreen(0, 0, 1920, 1080);
QTemporaryDir *work = nullptr;
std::unique_ptr<QProcess> server;
std::unique_ptr<QProcess> pulseBus;
std::unique_ptr<QProcess> pulse;
std::unique_ptr<QProcess> tone;
std::unique_ptr<QProcess> animator;
std::unique_ptr<XConnection> connection;
std::unique_ptr<X11ScreenGrabber> grabber;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A screencast-like picture: a window of text lines, some typed, some scrolling, and a
// box that moves; `t` in seconds.
void paintScreencast(QPainter &p, QSize size, double t)
{
    p.fillRect(QRect(QPoint(), size), QColor(58, 110, 165));
    const QRect window(size.width() / 10, size.height() / 10, size.width() * 7 / 10,
                       size.height() * 7 / 10);
    p.fillRect(window, QColor(250, 250, 250));
    p.fillRect(QRect(window.topLeft(), QSize(window.width(), 28)), QColor(225, 225, 230));
    QFont font = p.font();
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    const int scroll = int(t * 40) % 400;
    p.setClipRect(window.adjusted(0, 30, 0, 0));
    for (int i = 0; i < 60; ++i) {
        const int y = window.top() + 50 + i * 22 - scroll;
        p.drawText(window.left() + 16, y,
                   QStringLiteral("%1  The quick brown fox jumps over the lazy dog — 敏捷的狐狸 %2")
                       .arg(i, 3)
                       .arg(i * 7919 % 1000));
    }
    p.setClipping(false);
    const QString typed = QStringLiteral("Typing a note while recording the screen…");
    p.drawText(window.left() + 16, window.bottom() + 40,
               typed.left(int(t * 8) % (typed.size() + 1)));
    const double a = t * 1.3;
    p.fillRect(QRectF(size.width() / 2 + std::cos(a) * size.width() / 3,
                      size.height() / 2 + std::sin(a) * size.height() / 3, 80, 60),
               QColor(240, 120, 40));
}

class Animation : public QWidget {
public:
    Animation() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(kScreen);
        clock_.start();
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        timer->start(33);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintScreencast(p, size(), clock_.elapsed() / 1000.0);
    }

private:
    QElapsedTimer clock_;
};

bool startServices(const char *self)
{
    server = std::make_unique<QProcess>();
    server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (!server->waitForStarted() || !server->waitForReadyRead(20000))
        return false;
    const QByteArray display = ":" + server->readLine().trimmed();
    qputenv("DISPLAY", display);
    connection = std::make_unique<XConnection>(display);
    if (!connection->isValid())
        return false;
    grabber = std::make_unique<X11ScreenGrabber>(connection.get());

    // The sound server gets a bus of its own: on a session bus where another one holds its
    // name (the tests' session) it would quit at once.
    const QString bus = work->filePath(QStringLiteral("pulse.bus"));
    pulseBus = std::make_unique<QProcess>();
    pulseBus->setStandardOutputFile(QProcess::nullDevice());
    pulseBus->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--address=unix:path=") + bus});
    for (int i = 0; i < 200 && !QFileInfo::exists(bus); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const QString socket = work->filePath(QStringLiteral("pulse.sock"));
    pulse = std::make_unique<QProcess>();
    QProcessEnvironment pulseEnv = QProcessEnvironment::systemEnvironment();
    pulseEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus);
    pulse->setProcessEnvironment(pulseEnv);
    pulse->setStandardOutputFile(work->filePath(QStringLiteral("pulse.log")));
    pulse->setStandardErrorFile(work->filePath(QStringLiteral("pulse.log")));
    pulse->start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
         QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=vsink rate=48000 channels=2")});
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    // The socket exists a moment before the server may still give up: wait for an answer.
    const auto answers = [] {
        QProcess info;
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit &&
               info.exitCode() == 0;
    };
    pulse->waitForStarted();
    for (int i = 0; i < 200 && pulse->state() == QProcess::Running && !answers(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (pulse->state() != QProcess::Running) {
        qWarning("the sound server did not start (see pulse.log)");
        return false;
    }
    tone = std::make_unique<QProcess>();
    tone->start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=48000:duration=600"),
                 QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-f"),
                 QStringLiteral("pulse"), QStringLiteral("-device"), QStringLiteral("vsink"),
                 QStringLiteral("tone")});
    animator = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    animator->setProcessEnvironment(env);
    animator->start(QString::fromLocal8Bit(self), {QStringLiteral("--animate")});
    animator->waitForStarted();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (animator->state() != QProcess::Running) {
        qWarning("the animation did not start: %s", animator->readAllStandardError().constData());
        return false;
    }
    return true;
}

void stopServices()
{
    for (auto *p : {animator.get(), tone.get(), pulse.get(), pulseBus.get(), server.get()}) {
        if (p) {
            p->kill();
            p->waitForFinished();
        }
    }
}

// Mean SSIM of the luma of two images of one size, over 8×8 blocks.
double ssim(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    const double c1 = 6.5025, c2 = 58.5225;
    double sum = 0;
    int blocks = 0;
    for (int by = 0; by + 8 <= x.height(); by += 8) {
        for (int bx = 0; bx + 8 <= x.width(); bx += 8) {
            double mx = 0, my = 0, vx = 0, vy = 0, cov = 0;
            for (int j = 0; j < 8; ++j) {
                const uchar *px = x.constScanLine(by + j) + bx;
                const uchar *py = y.constScanLine(by + j) + bx;
                for (int i = 0; i < 8; ++i) {
                    mx += px[i];
                    my += py[i];
                }
            }
            mx /= 64;
            my /= 64;
            for (int j = 0; j < 8; ++j) {
                const uchar *px = x.constScanLine(by + j) + bx;
                const uchar *py = y.constScanLine(by + j) + bx;
                for (int i = 0; i < 8; ++i) {
                    vx += (px[i] - mx) * (px[i] - mx);
                    vy += (py[i] - my) * (py[i] - my);
                    cov += (px[i] - mx) * (py[i] - my);
                }
            }
            vx /= 63;
            vy /= 63;
            cov /= 63;
            sum +=
                ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            ++blocks;
        }
    }
    return blocks ? sum / blocks : 0;
}

// ffmpeg's SSIM ("All:") between a file and a reference video sampled at 10 fps, scaled to
// 720x450 with Lanczos (as both GIF exports scale).
double ffmpegSsim(const QString &file, const QString &reference)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-i"), file,
             QStringLiteral("-i"), reference, QStringLiteral("-lavfi"),
             QStringLiteral("[1:v]fps=10,scale=720:450:flags=lanczos[r];[0:v]format=rgb24[g];"
                            "[r]format=rgb24[r2];[g][r2]ssim"),
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    p.waitForFinished(600000);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(log);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// What the last timed command wrote to its standard error.
QString lastLog;

// Wall time and the CPU time of a command and its children, through bash's time.
std::pair<double, double> timed(const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("TIMEFORMAT='%R %U %S'; time (") + command + QStringLiteral(")")});
    p.waitForFinished(600000);
    const QString log = QString::fromUtf8(p.readAllStandardError()).trimmed();
    lastLog = log;
    const QStringList parts = log.split(QRegularExpression(QStringLiteral("\\s+")));
    if (parts.size() < 3)
        return {0, 0};
    const int n = int(parts.size());
    return {parts[n - 3].toDouble(), parts[n - 2].toDouble() + parts[n - 1].toDouble()};
}

constexpr int recordSeconds = 20;

// Video packets of under 1 KB: frames in which the screen did not change. A live figure is
// only worth comparing while the animation moves (on a starved machine it stalls).
int stillFrames(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=size"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    p.waitForFinished(60000);
    int still = 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty() && line.trimmed().toInt() < 1000)
            ++still;
    }
    return still;
}

void BM_RecordOurs(benchmark::State &state, const char *preset)
{
    for (auto _ : state) {
        record::RecordingSession::Options o;
        o.pixels = kScreen;
        o.output = record::outputSize(kScreen.width(), kScreen.height());
        o.systemAudio = true;
        o.path = work->filePath(QStringLiteral("ours-%1.mp4").arg(QString::fromLatin1(preset)));
        o.preset = QString::fromLatin1(preset);
        record::RecordingSession session(o, grabber.get());
        std::promise<record::RecordingSession::Outcome> done;
        const double cpu0 = cpuSeconds();
        session.start({}, {});
        std::this_thread::sleep_for(std::chrono::seconds(recordSeconds));
        session.stop(
            [&](const record::RecordingSession::Outcome &outcome) { done.set_value(outcome); });
        const record::RecordingSession::Outcome outcome = done.get_future().get();
        const double cpu = cpuSeconds() - cpu0;
        state.SetIterationTime(outcome.seconds);
        state.counters["cpu_s_per_s"] = cpu / std::max(0.1, outcome.seconds);
        state.counters["frames"] = outcome.frames;
        state.counters["lost"] = outcome.lostFrames;
        state.counters["MB"] = QFileInfo(o.path).size() / 1e6;
        state.counters["still"] = stillFrames(o.path);
    }
}

void BM_RecordFfmpeg(benchmark::State &state, const char *preset)
{
    for (auto _ : state) {
        const QString out = work->filePath(QStringLiteral("ffmpeg.mp4"));
        const auto [wall, cpu] =
            timed(QStringLiteral("ffmpeg -v error -stats -y -thread_queue_size 512 -f x11grab "
                                 "-framerate 30 -video_size 1920x1080 "
                                 "-i %1+0,0 -thread_queue_size 512 -f pulse -i vsink.monitor -t %2 "
                                 "-c:v libx264 -preset "
                                 "%4 -b:v %5 -g 30 -pix_fmt yuv420p -c:a aac '%3'")
                      .arg(QString::fromUtf8(qgetenv("DISPLAY")))
                      .arg(recordSeconds)
                      .arg(out, QString::fromLatin1(preset))
                      .arg(record::videoBitRate(kScreen.size())));
        state.SetIterationTime(wall);
        state.counters["cpu_s_per_s"] = cpu / recordSeconds;
        state.counters["MB"] = QFileInfo(out).size() / 1e6;
        state.counters["still"] = stillFrames(out);
        // The frames x11grab did not deliver in time, which ffmpeg fills with copies of the
        // last one (its "dup" count): its lost frames.
        const QRegularExpressionMatchIterator dups =
            QRegularExpression(QStringLiteral("dup=\\s*(\\d+)")).globalMatch(lastLog);
        int lost = 0;
        for (auto it = dups; it.hasNext();)
            lost = it.next().captured(1).toInt();
        state.counters["lost"] = lost;
        if (QFileInfo(out).size() == 0)
            qWarning("ffmpeg recorded nothing: %s", qPrintable(lastLog));
    }
}

// Frame i of a 30 fps clip: where it starts, and a moment just after its start in both
// files (ours keeps milliseconds, rounded down; ffmpeg's 1/15360 time base holds i/30
// exactly), long before the next frame.
std::int64_t frameUs(int i)
{
    return std::int64_t(i) * 1000000 / 30;
}

double lookUp(int i)
{
    return i / 30.0 + 0.0005;
}

// Our encoding of two seconds of grabbed frames, decoded again and compared.
void BM_RecordQuality(benchmark::State &state, const char *preset)
{
    for (auto _ : state) {
        QList<QImage> frames;
        QString error;
        for (int i = 0; i < 60; ++i) {
            frames.append(grabber->grab(kScreen, false, &error).copy());
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        const QString path = work->filePath(QStringLiteral("quality.mp4"));
        const double cpu0 = cpuSeconds();
        record::Mp4Writer writer;
        record::Mp4Writer::Options o;
        o.path = path;
        o.source = o.output = kScreen.size();
        o.preset = QString::fromLatin1(preset);
        writer.open(o, &error);
        for (int i = 0; i < frames.size(); ++i)
            writer.addVideo(frames[i], frameUs(i), &error);
        writer.finish(frameUs(int(frames.size())), &error);
        state.counters["cpu_s"] = cpuSeconds() - cpu0;
        record::FrameReader reader;
        reader.open(path);
        reader.setTolerance(0);
        double total = 0;
        for (int i = 0; i < frames.size(); ++i)
            total += ssim(frames[i], reader.frameAt(lookUp(i)));
        state.counters["ssim"] = total / frames.size();
        state.counters["MB"] = QFileInfo(path).size() / 1e6;
        state.SetIterationTime(1);

        // The same frames through ffmpeg's libx264 at the same bit rate and key-frame
        // interval, side by side.
        const QString raw = work->filePath(QStringLiteral("frames.bgra"));
        QFile rawFile(raw);
        rawFile.open(QIODevice::WriteOnly);
        for (const QImage &f : frames)
            rawFile.write(reinterpret_cast<const char *>(f.constBits()), f.sizeInBytes());
        rawFile.close();
        const QString theirs = work->filePath(QStringLiteral("quality-ffmpeg.mp4"));
        const auto [wall, cpu] = timed(
            QStringLiteral("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s %1x%2 -r 30 -i '%3' "
                           "-c:v libx264 -preset %4 -b:v %5 -g 30 -pix_fmt yuv420p '%6'")
                .arg(kScreen.width())
                .arg(kScreen.height())
                .arg(raw, QString::fromLatin1(preset))
                .arg(record::videoBitRate(kScreen.size()))
                .arg(theirs));
        Q_UNUSED(wall)
        record::FrameReader other;
        other.open(theirs);
        other.setTolerance(0);
        double theirTotal = 0;
        for (int i = 0; i < frames.size(); ++i)
            theirTotal += ssim(frames[i], other.frameAt(lookUp(i)));
        state.counters["ffmpeg_ssim"] = theirTotal / frames.size();
        state.counters["ffmpeg_MB"] = QFileInfo(theirs).size() / 1e6;
        state.counters["ffmpeg_cpu_s"] = cpu;
        QFile::remove(raw);
    }
}

// 10 s at 30 fps of 1280x800 painted by `paint` (at a time in seconds), written once into
// the work folder under `name`.
QString writeClip(const QString &name, void (*paint)(QPainter &, QSize, double))
{
    const QString path = work->filePath(name);
    record::Mp4Writer writer;
    record::Mp4Writer::Options o;
    o.path = path;
    o.source = o.output = QSize(1280, 800);
    o.preset = QStringLiteral("veryfast");
    QString error;
    writer.open(o, &error);
    QImage frame(1280, 800, QImage::Format_RGB32);
    for (int i = 0; i < 300; ++i) {
        QPainter p(&frame);
        paint(p, frame.size(), i / 30.0);
        p.end();
        writer.addVideo(frame, i * 33333LL, &error);
    }
    writer.finish(10000000, &error);
    return path;
}

QString clip()
{
    static const QString path = writeClip(QStringLiteral("clip.mp4"), paintScreencast);
    return path;
}

// GIF export. Two clips of 10 s at 1280x800 to 720x450: the text window of the recording
// figures (clip) and a browser page of photographs, gradients and anti-aliased text,
// scrolled in two stretches with the pointer moving (photoClip): nearly every GIF frame
// changes all over. SSIM is ffmpeg's over RGB against the video at 10 fps scaled with
// Lanczos. Measured here (wall s / CPU s / SSIM / MB; 8 cores shared with other builds,
// load 9-14, 2026-12):
//   clip    export                                          wall   CPU    SSIM     MB
//   text    before: OpenMP team, bicubic, dithering 0.5     2.21   2.36   0.99424  6.47
//   text    now: one quantizer thread, frames decoded       1.85   2.43   0.99691  6.79
//           beside it, Lanczos, dithering 0.25
//   text    now, dithering 0.5                              1.53   2.34   0.99486  6.81
//   text    now, dithering 0                                1.79   2.25   0.99691  6.80
//   text    now, speed 5                                    2.85   3.47   0.99680  7.01
//   text    ffmpeg palettegen + paletteuse, Lanczos         3.52   3.73   0.99914  7.34
//   photos  before: OpenMP team, bicubic, dithering 0.5    34.9   51.0    0.92655  8.06
//   photos  now (as above)                                  4.01   4.78   0.93786  7.61
//   photos  now, dithering 0.5                              4.98   5.82   0.92524  8.31
//   photos  now, dithering 0                                3.54   4.30   0.94587  6.64
//   photos  now, speed 5                                   13.5   14.0    0.94982  6.95
//   photos  ffmpeg palettegen + paletteuse, Lanczos        11.3   10.7    0.85332  7.93
// The time went to libgomp: a team of one thread a core for each of libimagequant's short
// parallel loops, spinning at every barrier, fell over itself on a loaded machine (51 CPU s
// for 10 s of video). ffmpeg with one palette per frame (palettegen stats_mode=single,
// paletteuse new=1) reaches 0.892 on the photographs, without dithering 0.921: the shared
// palette costs it most, dithering the rest. Ours is within 0.003 of ffmpeg on the text and
// above it on the photographs; dithering is what moves our SSIM, libimagequant's speed
// hardly (8 and 10 give the same GIF; 5 gains 0.01 at three times the time).

// A picture like a photograph: soft patches of colour from a coarse grid of random colours
// smoothed up, a bright sun, and a fine grain; the same for one seed.
QImage photo(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage coarse(size.width() / 48 + 2, size.height() / 48 + 2, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv(int(random.bounded(360)), 140, 170);
    for (int y = 0; y < coarse.height(); ++y) {
        for (int x = 0; x < coarse.width(); ++x) {
            const int hue = (base.hue() + int(random.bounded(90)) - 45 + 360) % 360;
            const int value =
                std::clamp(60 + y * 160 / coarse.height() + int(random.bounded(60)), 0, 255);
            coarse.setPixelColor(x, y, QColor::fromHsv(hue, 90 + int(random.bounded(140)), value));
        }
    }
    QImage image = coarse.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient sun(QPointF(size.width() * 0.7, size.height() * 0.25), size.height() * 0.5);
    sun.setColorAt(0, QColor(255, 250, 220, 230));
    sun.setColorAt(0.2, QColor(255, 220, 150, 120));
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    p.fillRect(image.rect(), sun);
    p.end();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(13)) - 6;
            const QRgb c = line[x];
            line[x] =
                qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                     std::clamp(qBlue(c) + grain, 0, 255));
        }
    }
    return image;
}

// A long web page: a gradient banner, paragraphs of anti-aliased text, photographs and
// gradient buttons.
const QImage &photoPage()
{
    static QImage page;
    if (!page.isNull())
        return page;
    page = QImage(1280, 2600, QImage::Format_RGB32);
    page.fill(QColor(252, 252, 250));
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient banner(0, 0, 1280, 160);
    banner.setColorAt(0, QColor(28, 60, 130));
    banner.setColorAt(0.5, QColor(120, 70, 160));
    banner.setColorAt(1, QColor(230, 110, 90));
    p.fillRect(QRect(0, 0, 1280, 160), banner);
    QFont font = p.font();
    font.setPixelSize(44);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(60, 40, 1100, 80), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Travel notes — 旅行笔记"));
    int y = 200;
    for (int section = 0; section < 4; ++section) {
        font.setPixelSize(26);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(40, 40, 60));
        p.drawText(60, y + 26, QStringLiteral("Day %1: along the coast").arg(section + 1));
        y += 50;
        font.setPixelSize(16);
        font.setBold(false);
        p.setFont(font);
        for (int line = 0; line < 6; ++line) {
            p.setPen(line == 3 ? QColor(30, 90, 200) : QColor(50, 50, 50));
            p.drawText(60, y + 16,
                       QStringLiteral("The morning light over the harbour turned the water from "
                                      "grey to green; 清晨的港口 %1.%2")
                           .arg(section + 1)
                           .arg(line + 1));
            y += 24;
        }
        y += 16;
        p.drawImage(QPoint(section % 2 ? 560 : 60, y),
                    photo(QSize(660, 400), quint32(section * 7 + 3)));
        for (int b = 0; b < 3; ++b) {
            const QRectF button(section % 2 ? 60 : 760, y + 40 + b * 90, 420, 60);
            QLinearGradient fill(button.topLeft(), button.bottomLeft());
            fill.setColorAt(0, QColor::fromHsv((section * 70 + b * 25) % 360, 120, 250));
            fill.setColorAt(1, QColor::fromHsv((section * 70 + b * 25) % 360, 200, 190));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(button, 14, 14);
            p.setPen(Qt::white);
            p.drawText(button, Qt::AlignCenter,
                       QStringLiteral("See the photographs %1").arg(b + 1));
        }
        y += 440;
    }
    return page;
}

// A browser window scrolled through the page: still, scrolling, still, scrolling, with the
// pointer moving; `t` in seconds.
void paintPhotoScreencast(QPainter &p, QSize size, double t)
{
    const double scrolled =
        std::clamp(t - 1.5, 0.0, 3.0) * 180 + std::clamp(t - 6.0, 0.0, 3.0) * 260;
    p.fillRect(QRect(0, 0, size.width(), 40), QColor(222, 224, 228));
    p.fillRect(QRect(120, 8, size.width() - 240, 24), Qt::white);
    p.drawImage(QPoint(0, 40), photoPage(),
                QRect(0, int(scrolled), size.width(), size.height() - 40));
    const QPointF pointer(300 + 500 * std::sin(t * 0.9), 300 + 200 * std::cos(t * 1.3));
    const QPointF arrow[] = {pointer, pointer + QPointF(0, 18), pointer + QPointF(5, 14),
                             pointer + QPointF(12, 14)};
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    p.setBrush(Qt::black);
    p.drawPolygon(arrow, 4);
}

QString photoClip()
{
    static const QString path = writeClip(QStringLiteral("photo-clip.mp4"), paintPhotoScreencast);
    return path;
}

void BM_GifOurs(benchmark::State &state, QString (*source)(), int speed, float dithering)
{
    const QString video = source();
    const QString gif = work->filePath(QStringLiteral("ours.gif"));
    for (auto _ : state) {
        QFile::remove(gif);
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuSeconds();
        record::GifOptions options;
        options.speed = speed;
        options.dithering = dithering;
        record::GifExporter::exportGif(video, gif, {}, nullptr, options);
        state.SetIterationTime(t.elapsed() / 1000.0);
        state.counters["cpu_s"] = cpuSeconds() - cpu0;
    }
    state.counters["MB"] = QFileInfo(gif).size() / 1e6;
    state.counters["ssim"] = ffmpegSsim(gif, video);
}

void BM_GifFfmpegPalette(benchmark::State &state, QString (*source)())
{
    const QString video = source();
    const QString gif = work->filePath(QStringLiteral("ffmpeg.gif"));
    for (auto _ : state) {
        const auto [wall, cpu] = timed(
            QStringLiteral("ffmpeg -v error -y -i '%1' -vf \"fps=10,scale=720:450:flags=lanczos,"
                           "split[a][b];[a]palettegen[p];[b][p]paletteuse\" -loop 0 '%2'")
                .arg(video, gif));
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = cpu;
    }
    state.counters["MB"] = QFileInfo(gif).size() / 1e6;
    state.counters["ssim"] = ffmpegSsim(gif, video);
}

} // namespace

BENCHMARK_CAPTURE(BM_RecordOurs, ultrafast, "ultrafast")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordOurs, superfast, "superfast")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordFfmpeg, ultrafast, "ultrafast")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordFfmpeg, veryfast, "veryfast")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordQuality, ultrafast, "ultrafast")->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_RecordQuality, superfast, "superfast")->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_RecordQuality, veryfast, "veryfast")->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_GifOurs, text_speed8_dither025_default, clip, 8, 0.25f)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifOurs, text_speed8_dither05, clip, 8, 0.5f)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifOurs, text_speed8_dither0, clip, 8, 0.0f)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifOurs, text_speed5_dither025, clip, 5, 0.25f)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifFfmpegPalette, text, clip)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifOurs, photos_speed8_dither025_default, photoClip, 8, 0.25f)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifOurs, photos_speed8_dither05, photoClip, 8, 0.5f)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifOurs, photos_speed8_dither0, photoClip, 8, 0.0f)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifOurs, photos_speed5_dither025, photoClip, 5, 0.25f)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GifFfmpegPalette, photos, photoClip)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--animate") {
        QApplication app(argc, argv);
        Animation window;
        window.show();
        return app.exec();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // VISTREL_BENCH_KEEP keeps the files (and the sound server's log) for a look with ffprobe.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("VISTREL_BENCH_KEEP"));
    qInfo("work folder: %s", qPrintable(dir.path()));
    work = &dir;
    if (!startServices(argv[0])) {
        stopServices();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopServices();
    return 0;
}

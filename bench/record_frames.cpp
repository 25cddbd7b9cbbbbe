// Frames of a recording against the frames shown on screen. A 1080p30 video whose every frame
// carries its number (twelve bits as white boxes, their complement in a second row, and the
// number as text for the eye) is made with ffmpeg's testsrc, drawbox and drawtext, and played
// full screen by ffplay on an Xvfb of this program's own, clocked by the video so that every
// frame is shown (late rather than dropped). Ours and ffmpeg's x11grab (libx264, preset
// ultrafast, at our bit rate and key-frame interval) record it in turn; the numbers read back
// from each file tell which of the frames shown never reached it.
//   build/bench/bench_record_frames --benchmark_repetitions=5
// VISTREL_BENCH_SIZE=1280x720 plays, records and reads at that size instead (16:9 sizes).
// Counters: `missed`, frames shown during the 16 steady seconds (the first two of the
// 18 s recorded are left out) that are in no frame of the file; `missed_all`, the same over
// the whole file; `repeated`, file frames showing a number already seen; `logged_lost`, the
// lost frames our log reports (ffmpeg's: its "drop" count); `frames`, frames in the file;
// `due`, frames due at 30 a second between our first frame and the stop.
// Figures and how they were taken: bench/record_frames.md.
#include "platform/X11ScreenGrabber.h"
#include "platform/XConnection.h"
#include "record/RecordRules.h"
#include "record/RecordingSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <future>
#include <memory>
#include <thread>

using namespace vistrel;

namespace {

// The screen, the video and the recordings (VISTREL_BENCH_SIZE, else 1920×1080). The
// strip's layout below is given for 1920 wide and scaled to the screen's width.
QRect kScreen(0, 0, 1920, 1080);
constexpr int kDesignWidth = 1920;

// A length of the 1920-wide layout on the screen.
int scaled(int design)
{
    return int(std::lround(double(design) * kScreen.width() / kDesignWidth));
}
constexpr int kBits = 12;
constexpr int kLoop = 900; // frames of the numbered video (30 s), played in a loop
constexpr int kRecordSeconds = 18;
constexpr int kSteadyFrom = 60; // file frames left out at the start (two seconds)

QTemporaryDir *work = nullptr;
std::unique_ptr<QProcess> server;
std::unique_ptr<QProcess> player;
std::unique_ptr<XConnection> connection;
std::unique_ptr<X11ScreenGrabber> grabber;

// Where bit b's box lies in the top strip of the video (full size): the number's bit in the
// first row, its complement in the second.
int boxX(int bit)
{
    return 60 + bit * 150;
}
constexpr int kRowY = 40;
constexpr int kComplementY = 140;
constexpr int kBoxW = 120;
constexpr int kBoxH = 80;

QString numberedVideo()
{
    const QString path = work->filePath(QStringLiteral("numbered.mp4"));
    QString filters = QStringLiteral("drawbox=x=0:y=0:w=%1:h=%2:color=black:t=fill")
                          .arg(kScreen.width())
                          .arg(scaled(240));
    for (int b = 0; b < kBits; ++b) {
        for (const auto &[y, set] : {std::pair{kRowY, 1}, std::pair{kComplementY, 0}})
            filters += QStringLiteral(",drawbox=x=%1:y=%2:w=%3:h=%4:color=white:t=fill:"
                                      "enable='eq(mod(floor(n/%5),2),%6)'")
                           .arg(scaled(boxX(b)))
                           .arg(scaled(y))
                           .arg(scaled(kBoxW))
                           .arg(scaled(kBoxH))
                           .arg(1 << b)
                           .arg(set);
    }
    filters += QStringLiteral(",drawtext=text='%{n}':fontsize=%1:fontcolor=white:box=1:"
                              "boxcolor=black:x=%2:y=%3")
                   .arg(scaled(160))
                   .arg(scaled(760))
                   .arg(scaled(500));
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=size=%1x%2:rate=30:duration=%3")
                 .arg(kScreen.width())
                 .arg(kScreen.height())
                 .arg(kLoop / 30),
             QStringLiteral("-vf"), filters, QStringLiteral("-c:v"), QStringLiteral("libx264"),
             QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-crf"),
             QStringLiteral("18"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    p.waitForFinished(600000);
    return p.exitCode() == 0 ? path : QString();
}

// The number a picture of the strip carries, or -1 when a bit and its complement disagree
// (a picture caught while it was being drawn). `at(x, y)` is the brightness at a point of the
// full-size strip.
template <typename Brightness> int readNumber(Brightness at)
{
    int n = 0;
    for (int b = 0; b < kBits; ++b) {
        const int cx = boxX(b) + kBoxW / 2;
        const bool set = at(cx, kRowY + kBoxH / 2) > 128;
        const bool clear = at(cx, kComplementY + kBoxH / 2) > 128;
        if (set == clear)
            return -1;
        if (set)
            n |= 1 << b;
    }
    return n;
}

// The numbers of every frame of a file, in order (-1 for an unreadable one).
QList<int> numbersIn(const QString &file)
{
    // A quarter of the 1920-wide strip's size is plenty for boxes of 120 × 80.
    const int w = 480, h = 60;
    const QString raw = file + QStringLiteral(".gray");
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
             QStringLiteral("-i"), file, QStringLiteral("-vf"),
             QStringLiteral("crop=%1:%2:0:0,scale=%3:%4:flags=area")
                 .arg(kScreen.width())
                 .arg(scaled(240))
                 .arg(w)
                 .arg(h),
             QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gray"), raw});
    p.waitForFinished(600000);
    QFile f(raw);
    QList<int> numbers;
    if (!f.open(QIODevice::ReadOnly))
        return numbers;
    const QByteArray data = f.readAll();
    for (qsizetype at = 0; at + w * h <= data.size(); at += w * h) {
        const auto *px = reinterpret_cast<const uchar *>(data.constData() + at);
        numbers.append(readNumber([&](int x, int y) { return px[(y / 4) * w + x / 4]; }));
    }
    f.remove();
    return numbers;
}

struct Count {
    int frames = 0;
    int unreadable = 0;
    int shown = 0; // numbers from the first to the last one seen
    int missed = 0;
    int repeated = 0;
};

// Frames of the playback between the first and the last one in `numbers` that are not among
// them. The video loops: a number far below the last one starts the next round.
Count countMissed(const QList<int> &numbers)
{
    Count c;
    QSet<int> seen;
    int round = 0, last = -1, lo = -1, hi = -1;
    for (int n : numbers) {
        ++c.frames;
        if (n < 0) {
            ++c.unreadable;
            continue;
        }
        if (last >= 0 && n + round < last - kLoop / 2)
            round += kLoop;
        const int k = n + round;
        last = k;
        if (seen.contains(k))
            ++c.repeated;
        seen.insert(k);
        lo = lo < 0 ? k : std::min(lo, k);
        hi = std::max(hi, k);
    }
    if (lo < 0)
        return c;
    c.shown = hi - lo + 1;
    for (int k = lo; k <= hi; ++k)
        c.missed += seen.contains(k) ? 0 : 1;
    return c;
}

void report(benchmark::State &state, const QString &file)
{
    const QList<int> numbers = numbersIn(file);
    const Count all = countMissed(numbers);
    const Count steady = countMissed(numbers.mid(kSteadyFrom));
    state.counters["frames"] = all.frames;
    state.counters["missed_all"] = all.missed;
    state.counters["missed"] = steady.missed;
    state.counters["shown"] = steady.shown;
    state.counters["repeated"] = steady.repeated;
    state.counters["unreadable"] = all.unreadable;
}

bool startServices()
{
    server = std::make_unique<QProcess>();
    server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server->waitForStarted() || !server->waitForReadyRead(20000))
        return false;
    const QByteArray display = ":" + server->readLine().trimmed();
    qputenv("DISPLAY", display);
    connection = std::make_unique<XConnection>(display);
    if (!connection->isValid())
        return false;
    grabber = std::make_unique<X11ScreenGrabber>(connection.get());

    const QString video = numberedVideo();
    if (video.isEmpty()) {
        qWarning("ffmpeg could not make the numbered video");
        return false;
    }
    player = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    player->setProcessEnvironment(env);
    player->setStandardOutputFile(work->filePath(QStringLiteral("ffplay.log")));
    player->setStandardErrorFile(work->filePath(QStringLiteral("ffplay.log")));
    // Clocked by the video: a frame that comes late is shown late, never left out.
    player->start(QStringLiteral("ffplay"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-an"),
                   QStringLiteral("-sync"), QStringLiteral("video"), QStringLiteral("-noborder"),
                   QStringLiteral("-left"), QStringLiteral("0"), QStringLiteral("-top"),
                   QStringLiteral("0"), QStringLiteral("-x"), QString::number(kScreen.width()),
                   QStringLiteral("-y"), QString::number(kScreen.height()), QStringLiteral("-loop"),
                   QStringLiteral("0"), QStringLiteral("-nostats"), video});
    // Until the screen shows a frame number.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        const QImage screen = grabber->grab(kScreen, false, nullptr);
        if (!screen.isNull() && readNumber([&](int x, int y) {
                                    return qGray(screen.pixel(scaled(x), scaled(y)));
                                }) >= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    qWarning("the player shows no numbered frame");
    return false;
}

void stopServices()
{
    for (auto *p : {player.get(), server.get()}) {
        if (p) {
            p->kill();
            p->waitForFinished();
        }
    }
}

void BM_FramesOurs(benchmark::State &state)
{
    for (auto _ : state) {
        record::RecordingSession::Options o;
        o.pixels = kScreen;
        o.output = record::outputSize(kScreen.width(), kScreen.height());
        o.path = work->filePath(QStringLiteral("ours.mp4"));
        record::RecordingSession session(o, grabber.get());
        std::promise<record::RecordingSession::Outcome> done;
        session.start({}, {});
        std::this_thread::sleep_for(std::chrono::seconds(kRecordSeconds));
        session.stop(
            [&](const record::RecordingSession::Outcome &outcome) { done.set_value(outcome); });
        const record::RecordingSession::Outcome outcome = done.get_future().get();
        state.SetIterationTime(outcome.seconds);
        report(state, o.path);
        state.counters["logged_lost"] = outcome.lostFrames;
        // The frames due at 30 a second from the first frame to the stop: every one is in
        // the file or among the lost.
        state.counters["due"] = std::ceil(outcome.seconds * 30 - 1e-6);
    }
}

void BM_FramesFfmpegX11grab(benchmark::State &state)
{
    for (auto _ : state) {
        const QString out = work->filePath(QStringLiteral("x11grab.mp4"));
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"),
                 QStringLiteral("error"),
                 QStringLiteral("-stats"),
                 QStringLiteral("-y"),
                 QStringLiteral("-f"),
                 QStringLiteral("x11grab"),
                 QStringLiteral("-framerate"),
                 QStringLiteral("30"),
                 QStringLiteral("-video_size"),
                 QStringLiteral("%1x%2").arg(kScreen.width()).arg(kScreen.height()),
                 QStringLiteral("-i"),
                 QString::fromUtf8(qgetenv("DISPLAY")) + QStringLiteral("+0,0"),
                 QStringLiteral("-t"),
                 QString::number(kRecordSeconds),
                 QStringLiteral("-c:v"),
                 QStringLiteral("libx264"),
                 QStringLiteral("-preset"),
                 QStringLiteral("ultrafast"),
                 QStringLiteral("-b:v"),
                 QString::number(record::videoBitRate(kScreen.size())),
                 QStringLiteral("-g"),
                 QStringLiteral("30"),
                 QStringLiteral("-pix_fmt"),
                 QStringLiteral("yuv420p"),
                 out});
        p.waitForFinished(600000);
        const QString log = QString::fromUtf8(p.readAllStandardError());
        state.SetIterationTime(kRecordSeconds);
        report(state, out);
        // The frames ffmpeg itself says it dropped (its "drop" count, the last one shown).
        int dropped = 0;
        for (auto it = QRegularExpression(QStringLiteral("drop=\\s*(\\d+)")).globalMatch(log);
             it.hasNext();)
            dropped = it.next().captured(1).toInt();
        state.counters["logged_lost"] = dropped;
    }
}

} // namespace

BENCHMARK(BM_FramesOurs)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FramesFfmpegX11grab)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList size = qEnvironmentVariable("VISTREL_BENCH_SIZE").split(QLatin1Char('x'));
    if (size.size() == 2 && size[0].toInt() >= 640 && size[1].toInt() >= 360)
        kScreen = QRect(0, 0, size[0].toInt(), size[1].toInt());
    qInfo("screen: %d x %d", kScreen.width(), kScreen.height());
    QTemporaryDir dir;
    // VISTREL_BENCH_KEEP keeps the recordings for a look.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("VISTREL_BENCH_KEEP"));
    qInfo("work folder: %s", qPrintable(dir.path()));
    work = &dir;
    if (!startServices()) {
        stopServices();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopServices();
    return 0;
}

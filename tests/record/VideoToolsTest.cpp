// Video files made by the writer, then trimmed, mixed and turned into GIFs.
#include "MediaProbe.h"
#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "core/WriteFailure.h"
#include "output/Toast.h"
#include "record/GifExporter.h"
#include "record/Mp4Fragments.h"
#include "record/Mp4Writer.h"
#include "record/RecordFiles.h"
#include "record/RecordRules.h"
#include "record/ScreenRecorder.h"
#include "record/VideoFile.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QSet>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace vistrel {
namespace {

using namespace vistrel::test;

// The frame at `ms`: its grey level tells the time in tenths of a second, and a white
// square moves across.
QImage frameAt(QSize size, int ms)
{
    QImage image(size, QImage::Format_RGB32);
    const int level = std::min(255, ms / 100 * 6);
    image.fill(QColor(level, level, level));
    QPainter p(&image);
    p.fillRect(QRect(ms / 10 % (size.width() - 40), size.height() / 2, 40, 40), Qt::white);
    return image;
}

// Writes a video of `ms` at 30 frames a second, optionally with a stereo tone track, and
// stops it at `stopMs` (by default when the frames end).
QString makeVideo(const QString &name, QSize size, int ms, QList<int> toneHz = {}, int stopMs = -1)
{
    const QString path = QDir(testRoot()).filePath(name);
    record::Mp4Writer writer;
    record::Mp4Writer::Options o;
    o.path = path;
    o.source = size;
    o.output = size;
    for (int i = 0; i < toneHz.size(); ++i)
        o.audio.append(2);
    QString error;
    EXPECT_TRUE(writer.open(o, &error)) << error.toStdString();
    std::vector<std::int16_t> samples(1600 * 2);
    for (int t = 0; t < ms; t += 33) {
        EXPECT_TRUE(writer.addVideo(frameAt(size, t), t * 1000LL, &error));
        for (int track = 0; track < toneHz.size(); ++track) {
            for (int i = 0; i < 1600; ++i) {
                const double s = std::sin(2 * M_PI * toneHz[track] * (t * 48 + i) / 48000.0);
                samples[std::size_t(2 * i)] = samples[std::size_t(2 * i + 1)] =
                    std::int16_t(8000 * s);
            }
            EXPECT_TRUE(writer.addAudio(track, samples.data(), 1600, t * 1000LL, &error));
        }
    }
    EXPECT_TRUE(writer.finish((stopMs < 0 ? ms : stopMs) * 1000LL, &error)) << error.toStdString();
    return path;
}

TEST(VideoTools, WriterEndsTheFileAtTheStopMoment)
{
    const QString path = makeVideo(QStringLiteral("length.mp4"), QSize(320, 240), 1990);
    const std::optional<record::VideoFacts> facts = record::probeVideo(path);
    ASSERT_TRUE(facts);
    EXPECT_NEAR(facts->seconds, 1.99, 0.03);
    EXPECT_EQ(facts->size, QSize(320, 240));
}

struct VideoPacket {
    double pts = 0;
    bool key = false;
};

QList<VideoPacket> videoPackets(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"),
             QStringLiteral("packet=pts_time,flags"), QStringLiteral("-of"), QStringLiteral("json"),
             path});
    p.waitForFinished(30000);
    QList<VideoPacket> out;
    const QJsonArray packets = QJsonDocument::fromJson(p.readAllStandardOutput())
                                   .object()[QStringLiteral("packets")]
                                   .toArray();
    for (const QJsonValue &v : packets) {
        const QJsonObject o = v.toObject();
        out.append({o[QStringLiteral("pts_time")].toString().toDouble(),
                    o[QStringLiteral("flags")].toString().contains(QLatin1Char('K'))});
    }
    return out;
}

// The last picture shows until the stop, and the stop costs no frame of its own: a closing
// frame fell on the key-frame interval (every 30 frames) and cost a whole key frame, a
// quarter of a two-second file.
TEST(VideoTools, LastPictureLastsUntilTheStopWithoutAFrameOfItsOwn)
{
    struct Case {
        int stopMs; // the frames come every 33 ms from 0 to 1947 ms (60 of them)
    };
    for (const Case c : {Case{1980}, Case{2600}}) {
        SCOPED_TRACE(c.stopMs);
        const QSize size(320, 240);
        const QString path =
            makeVideo(QStringLiteral("stop-%1.mp4").arg(c.stopMs), size, 1980, {}, c.stopMs);
        const QList<VideoPacket> packets = videoPackets(path);
        ASSERT_EQ(packets.size(), 60);
        EXPECT_EQ(std::count_if(packets.begin(), packets.end(),
                                [](const VideoPacket &p) { return p.key; }),
                  2);
        const std::optional<record::VideoFacts> facts = record::probeVideo(path);
        ASSERT_TRUE(facts);
        EXPECT_NEAR(facts->seconds, c.stopMs / 1000.0, 0.005);
        record::FrameReader reader;
        ASSERT_TRUE(reader.open(path));
        EXPECT_NEAR(reader.seconds(), c.stopMs / 1000.0, 0.005);
        reader.setTolerance(0);
        // Just before the stop, the last frame is still shown.
        const QImage shown = reader.frameAt(c.stopMs / 1000.0 - 0.002);
        ASSERT_FALSE(shown.isNull());
        EXPECT_NEAR(qGray(shown.pixel(5, 5)), qGray(frameAt(size, 1947).pixel(5, 5)), 6);
    }
}

struct GifFrames {
    int width = 0, height = 0, count = 0;
    QList<int> delays;
    bool loopsForever = false;
};

GifFrames readGif(const QString &path)
{
    GifFrames out;
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.toUtf8().constData(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK)
        return out;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.count = gif->ImageCount;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK)
            out.delays.append(gcb.DelayTime);
        const SavedImage &image = gif->SavedImages[i];
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock &b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock &loop = image.ExtensionBlocks[e + 1];
                out.loopsForever = loop.ByteCount >= 3 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
            }
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

TEST(VideoTools, GifOfTwoSecondsHasNineteenFramesAtATenthLoopingForever)
{
    const QString video = makeVideo(QStringLiteral("gif.mp4"), QSize(1280, 800), 1990);
    const QString gif = QDir(testRoot()).filePath(QStringLiteral("out.gif"));
    QFile::remove(gif);
    QList<double> progress;
    bool visibleEarly = false;
    QString error;
    ASSERT_TRUE(record::GifExporter::exportGif(
        video, gif,
        [&](double p) {
            progress.append(p);
            // Unfinished, the GIF is not under its name: an export cut short (the program
            // killed) leaves no truncated GIF there.
            visibleEarly = visibleEarly || QFile::exists(gif);
        },
        &error))
        << error.toStdString();
    EXPECT_FALSE(visibleEarly);
    const GifFrames frames = readGif(gif);
    EXPECT_EQ(frames.count, 19);
    EXPECT_EQ(frames.width, 720);
    EXPECT_EQ(frames.height, 450);
    EXPECT_TRUE(frames.loopsForever);
    EXPECT_EQ(frames.delays, QList<int>(19, 10));
    EXPECT_EQ(progress, (QList<double>{0, 5 / 19.0, 10 / 19.0, 15 / 19.0}));

    // The picture is the video's: the last frame (1.8 s) has the grey of 1.8 s.
    QImage decoded(gif);
    QImageReader reader(gif);
    QImage last;
    while (reader.canRead())
        last = reader.read();
    ASSERT_FALSE(last.isNull());
    EXPECT_NEAR(qRed(last.pixel(5, 5)), 18 * 6, 8);
}

TEST(VideoTools, GifOfAnUnreadableFileFailsAndLeavesNothing)
{
    const QString junk = QDir(testRoot()).filePath(QStringLiteral("junk.mp4"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();
    const QString gif = QDir(testRoot()).filePath(QStringLiteral("junk.gif"));
    EXPECT_FALSE(record::GifExporter::exportGif(junk, gif, {}));
    EXPECT_FALSE(QFile::exists(gif));
}

TEST(VideoTools, TrimKeepsTheChosenRange)
{
    const QString video = makeVideo(QStringLiteral("trim.mp4"), QSize(320, 240), 4000, {440});
    const QString out = QDir(testRoot()).filePath(QStringLiteral("trimmed.mp4"));
    QString error;
    ASSERT_TRUE(record::trimVideo(video, out, 1.5, 3.0, &error)) << error.toStdString();
    const QJsonObject probe = ffprobe(out);
    EXPECT_NEAR(durationOf(probe), 1.5, 0.1);
    EXPECT_EQ(streamsOf(probe, QStringLiteral("audio")).size(), 1);
    // The first picture shown is the one of 1.5 s, not the key frame before it.
    record::FrameReader reader;
    ASSERT_TRUE(reader.open(out));
    const QImage first = reader.frameAt(0);
    ASSERT_FALSE(first.isNull());
    EXPECT_NEAR(qRed(first.pixel(5, 5)), 15 * 6, 8);
}

TEST(VideoTools, MixDownMakesOneTrackWithBothTones)
{
    const QString video = makeVideo(QStringLiteral("two.mp4"), QSize(320, 240), 2000, {440, 1000});
    ASSERT_EQ(streamsOf(ffprobe(video), QStringLiteral("audio")).size(), 2);
    const QString out = QDir(testRoot()).filePath(QStringLiteral("mixed.mp4"));
    QString error;
    ASSERT_TRUE(record::mixDownAudio(video, out, &error)) << error.toStdString();
    const QJsonObject probe = ffprobe(out);
    ASSERT_EQ(streamsOf(probe, QStringLiteral("audio")).size(), 1);
    EXPECT_EQ(streamsOf(probe, QStringLiteral("video")).size(), 1);
    EXPECT_NEAR(durationOf(probe), 2.0, 0.1);
    const std::vector<float> samples = decodeAudio(out);
    const double quiet = tonePower(samples, 700);
    EXPECT_GT(tonePower(samples, 440), 50 * quiet);
    EXPECT_GT(tonePower(samples, 1000), 50 * quiet);
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

using namespace vistrel::test;

// A process killed in the middle of a recording (SIGKILL, a crash, a power cut) leaves a
// file that plays up to the last second it wrote.
TEST(VideoTools, RecordingKilledWhileWritingStaysPlayable)
{
    const QString path = QDir(testRoot()).filePath(QStringLiteral("killed.mp4"));
    QFile::remove(path);
    const ChildEnd end = runChild([&] {
        record::Mp4Writer writer;
        record::Mp4Writer::Options o;
        o.path = path;
        o.source = o.output = QSize(320, 240);
        o.audio = {2};
        QString error;
        if (!writer.open(o, &error))
            return 1;
        std::vector<std::int16_t> silence(960 * 2, 0);
        for (int ms = 0; ms < 3000; ms += 20) {
            if (ms % 40 == 0 && !writer.addVideo(frameAt(o.source, ms), ms * 1000LL, &error))
                return 2;
            if (!writer.addAudio(0, silence.data(), 960, ms * 1000LL, &error))
                return 3;
        }
        std::raise(SIGKILL);
        return 4;
    });
    ASSERT_FALSE(end.exited);
    ASSERT_EQ(end.code, SIGKILL);
    const QJsonObject probe = ffprobe(path);
    ASSERT_EQ(streamsOf(probe, QStringLiteral("video")).size(), 1u) << "moov atom not found";
    EXPECT_GT(durationOf(probe), 1.9);
    // And every frame in it decodes.
    record::FrameReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_FALSE(reader.frameAt(1.5).isNull());
}

// A recording cut off anywhere (a write that failed half way) is cut back to its last whole
// fragment: never longer than what is there, never shorter than an earlier cut, and what is
// left plays to its end.
TEST(VideoTools, CutOffRecordingKeepsItsWholeFragments)
{
    const QString path = QDir(testRoot()).filePath(QStringLiteral("fragments.mp4"));
    QByteArray written;
    {
        record::Mp4Writer writer;
        record::Mp4Writer::Options o;
        o.path = path;
        o.source = o.output = QSize(320, 240);
        o.audio = {2};
        QString error;
        ASSERT_TRUE(writer.open(o, &error)) << error.toStdString();
        std::vector<std::int16_t> silence(960 * 2, 0);
        for (int ms = 0; ms < 4000; ms += 20) {
            if (ms % 40 == 0) {
                ASSERT_TRUE(writer.addVideo(frameAt(o.source, ms), ms * 1000LL, &error));
            }
            ASSERT_TRUE(writer.addAudio(0, silence.data(), 960, ms * 1000LL, &error));
        }
        // What is on the disk while the recording runs: the header and whole fragments.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        written = file.readAll();
        writer.close();
    }
    ASSERT_EQ(record::wholeFragmentsLength(path), written.size());

    const QString cut = QDir(testRoot()).filePath(QStringLiteral("cut.mp4"));
    qint64 previous = 0;
    double previousSeconds = 0;
    for (int step = 1; step <= 12; ++step) {
        const qint64 at = written.size() * step / 13;
        SCOPED_TRACE(at);
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(written.left(at));
        file.close();
        const qint64 whole = record::wholeFragmentsLength(cut);
        EXPECT_LE(whole, at);
        EXPECT_GE(whole, previous);
        QString error;
        if (whole == 0) {
            EXPECT_FALSE(record::keepWholeFragments(cut, &error));
            EXPECT_EQ(QFileInfo(cut).size(), at)
                << "a file without a whole fragment stays as it is";
            continue;
        }
        ASSERT_TRUE(record::keepWholeFragments(cut, &error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(cut).size(), whole);
        EXPECT_EQ(record::wholeFragmentsLength(cut), whole);
        const std::optional<record::VideoFacts> facts = record::probeVideo(cut);
        ASSERT_TRUE(facts.has_value());
        EXPECT_GE(facts->seconds, previousSeconds);
        record::FrameReader reader;
        ASSERT_TRUE(reader.open(cut));
        EXPECT_FALSE(reader.frameAt(facts->seconds - 0.05).isNull());
        previous = whole;
        previousSeconds = facts->seconds;
    }
    EXPECT_GT(previousSeconds, 2.0);
}

// The first sample that lands in the file is the one taken at the file's start, whatever the
// blocks look like: blocks that end before the start are dropped, a block across it is cut.
// A tone that begins 300 ms after the start is heard 300 ms into the file.
TEST(VideoTools, SoundStartsInStepWithThePicture)
{
    struct Case {
        int firstBlockMs; // when the first block was taken, relative to the start
        int blockMs;
    };
    for (const Case c : {Case{-70, 20}, Case{-95, 10}, Case{-40, 40}, Case{15, 20}}) {
        const QString path = QDir(testRoot()).filePath(QStringLiteral("onset.mp4"));
        record::Mp4Writer writer;
        record::Mp4Writer::Options o;
        o.path = path;
        o.source = o.output = QSize(160, 120);
        o.audio = {1};
        QString error;
        ASSERT_TRUE(writer.open(o, &error));
        const int block = c.blockMs * 48;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(block));
        int videoMs = 0;
        for (int ms = c.firstBlockMs; ms < 1000; ms += c.blockMs) {
            while (videoMs <= ms && videoMs < 1000) {
                ASSERT_TRUE(writer.addVideo(frameAt(o.source, videoMs), videoMs * 1000LL, &error));
                videoMs += 33;
            }
            for (int i = 0; i < block; ++i) {
                const double t = (ms * 48 + i) / 48000.0; // seconds after the start
                samples[std::size_t(i)] =
                    t >= 0.3 ? std::int16_t(12000 * std::sin(2 * M_PI * 1000 * t)) : 0;
            }
            ASSERT_TRUE(writer.addAudio(0, samples.data(), block, ms * 1000LL, &error));
        }
        ASSERT_TRUE(writer.finish(1000000, &error));
        const std::vector<float> decoded = decodeAudio(path);
        std::size_t onset = 0;
        while (onset < decoded.size() && std::abs(decoded[onset]) < 0.05f)
            ++onset;
        ASSERT_LT(onset, decoded.size());
        EXPECT_NEAR(double(onset) / 48.0, 300.0, 10.0)
            << "first block at " << c.firstBlockMs << " ms, blocks of " << c.blockMs << " ms";
    }
}

// Peak signal-to-noise ratio of the luma of two images of one size, in dB.
double psnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const double d = double(x.constScanLine(r)[c]) - y.constScanLine(r)[c];
            sum += d * d;
        }
    const double mse = sum / (double(x.width()) * x.height());
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// An odd-sized region loses one pixel at its right and bottom edges; the rest is the
// region as it was, pixel for pixel, not a rescaled copy.
TEST(VideoTools, OddSizedRegionIsCroppedNotRescaled)
{
    // Sharp detail: lines one and two pixels wide, and blocks.
    QImage source(321, 241, QImage::Format_RGB32);
    source.fill(QColor(235, 235, 235));
    {
        QPainter p(&source);
        for (int x = 0; x < 321; x += 6)
            p.fillRect(QRect(x, 0, x % 12 ? 1 : 2, 241), QColor(20, 20, 20));
        for (int y = 0; y < 241; y += 20)
            p.fillRect(QRect(0, y, 321, 3), QColor(90, 90, 90));
    }
    const QString path = QDir(testRoot()).filePath(QStringLiteral("odd.mp4"));
    record::Mp4Writer writer;
    record::Mp4Writer::Options o;
    o.path = path;
    o.source = source.size();
    o.output = record::outputSize(321, 241);
    ASSERT_EQ(o.output, QSize(320, 240));
    QString error;
    ASSERT_TRUE(writer.open(o, &error));
    for (int ms = 0; ms < 1000; ms += 100)
        ASSERT_TRUE(writer.addVideo(source, ms * 1000LL, &error));
    ASSERT_TRUE(writer.finish(1000000, &error));
    record::FrameReader reader;
    ASSERT_TRUE(reader.open(path));
    const QImage decoded = reader.frameAt(0.5);
    ASSERT_EQ(decoded.size(), QSize(320, 240));
    EXPECT_GT(psnr(decoded, source.copy(0, 0, 320, 240)), 36.0);
}

// A GIF keeps the picture of a screencast over a photograph: soft colour, a gradient, fine
// grain and anti-aliased text, scrolled a little every frame so that most of each GIF frame
// changes. Every frame of the GIF is held against the video's picture at its time scaled
// the same way; a frame with stale parts or wrong colours falls below the bound.
TEST(VideoTools, GifOfAScrolledPhotographStaysCloseToTheVideo)
{
    QImage page(1280, 1400, QImage::Format_RGB32);
    {
        QImage coarse(30, 32, QImage::Format_RGB32);
        quint32 seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return int(seed >> 24);
        };
        for (int y = 0; y < coarse.height(); ++y)
            for (int x = 0; x < coarse.width(); ++x)
                coarse.setPixelColor(
                    x, y,
                    QColor::fromHsv((next() + y * 4) % 360, 80 + next() / 3, 90 + next() / 2));
        page = coarse.scaled(page.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < page.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(page.scanLine(y));
            for (int x = 0; x < page.width(); ++x) {
                const int grain = next() % 3 - 1;
                const QRgb c = line[x];
                line[x] =
                    qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                         std::clamp(qBlue(c) + grain, 0, 255));
            }
        }
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient band(0, 0, 1280, 0);
        band.setColorAt(0, QColor(30, 60, 140));
        band.setColorAt(1, QColor(230, 110, 90));
        p.fillRect(QRect(0, 0, 1280, 200), band);
        p.fillRect(QRect(80, 300, 700, 900), QColor(250, 250, 248));
        QFont font = p.font();
        font.setPixelSize(18);
        p.setFont(font);
        p.setPen(QColor(40, 40, 40));
        for (int line = 0; line < 30; ++line)
            p.drawText(100, 340 + line * 28,
                       QStringLiteral("Line %1: the harbour at dawn, 清晨的港口").arg(line));
    }
    const QString video = QDir(testRoot()).filePath(QStringLiteral("photo.mp4"));
    {
        record::Mp4Writer writer;
        record::Mp4Writer::Options o;
        o.path = video;
        o.source = o.output = QSize(1280, 800);
        QString error;
        ASSERT_TRUE(writer.open(o, &error)) << error.toStdString();
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(writer.addVideo(page.copy(0, i * 6, 1280, 800), i * 33333LL, &error));
        ASSERT_TRUE(writer.finish(2000000, &error)) << error.toStdString();
    }
    const QString gif = QDir(testRoot()).filePath(QStringLiteral("photo.gif"));
    QFile::remove(gif);
    QString error;
    ASSERT_TRUE(record::GifExporter::exportGif(video, gif, {}, &error)) << error.toStdString();

    record::FrameReader reader;
    ASSERT_TRUE(reader.open(video));
    reader.setOutputSize(QSize(720, 450));
    reader.setScaling(record::FrameReader::Scaling::Lanczos);
    QImageReader frames(gif);
    int n = 0;
    double worst = 99;
    while (frames.canRead()) {
        const QImage shown = frames.read();
        const QImage expected = reader.frameAt(n / 10.0);
        ASSERT_FALSE(expected.isNull());
        const double p = psnr(shown, expected);
        worst = std::min(worst, p);
        ++n;
    }
    EXPECT_EQ(n, 20);
    // About 31 dB now; a frame left partly stale or mapped to wrong colours is far below.
    EXPECT_GT(worst, 28.0);
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

using namespace vistrel::test;

// The start time of a process as /proc gives it (field 22 of its stat line).
QByteArray processStartOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
}

// A recording folder as a run of the program leaves it in the temporary folder: private,
// with the owner note that names the folder and the process (by default one that does not
// run). Returns its path.
QString plantRunFolder(const QDir &temp, const QString &name, qint64 pid = 999999999,
                       const QByteArray &start = "1")
{
    EXPECT_TRUE(temp.mkpath(name));
    const QString path = temp.filePath(name);
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile note(QDir(path).filePath(QStringLiteral("owner")));
    EXPECT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Vistrel recording folder\n" + name.toUtf8() + '\n' + QByteArray::number(pid) + ' ' +
               start + '\n');
    return path;
}

// Recordings are named in the interface language of the run that made them; a later start,
// in whatever language, recovers each under its own name.
TEST(VideoTools, RecoveryKeepsTheNamesOfEveryLanguage)
{
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("recovery-names-tmp")));
    const QString shots = QDir(testRoot()).filePath(QStringLiteral("recovery-names-shots"));
    const QString dead = plantRunFolder(temp, QStringLiteral("vistrel-recordings-dead02"));
    const QStringList names{QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4"),
                            QStringLiteral("Vistrel Screen Recording 2026-01-02 03.04.06.mp4"),
                            QStringLiteral("Vistrel 画面収録 2026-01-02 03.04.07.mp4")};
    for (const QString &name : names)
        ASSERT_TRUE(QFile::rename(makeVideo(QStringLiteral("named.mp4"), QSize(160, 120), 1000),
                                  QDir(dead).filePath(name)));

    const record::Recovery recovery = record::recoverRecordings(temp.path(), shots);
    for (const record::Recovery::Failure &failure : recovery.failures)
        ADD_FAILURE() << failure.path.toStdString() << ": " << failure.reason.toStdString();
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(QDir(shots).entryList(QDir::Files, QDir::Name), sorted);
}

// At start-up the recordings of runs that are gone move into the screenshots folder; a
// running program's folder (here: one whose owner is process 1) is left alone.
TEST(VideoTools, RecoveryTakesTheRecordingsOfDeadRunsOnly)
{
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("recovery-tmp")));
    const QString shots = QDir(testRoot()).filePath(QStringLiteral("recovery-shots"));
    QDir().mkpath(temp.path());
    const QString dead = plantRunFolder(temp, QStringLiteral("vistrel-recordings-dead01"));
    const QString live =
        plantRunFolder(temp, QStringLiteral("vistrel-recordings-live01"), 1, processStartOf(1));
    const QString name = QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4");
    // The claimed name (empty) and the fragments written under it.
    QFile(QDir(dead).filePath(name)).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::rename(makeVideo(QStringLiteral("frag.mp4"), QSize(160, 120), 1500),
                              QDir(dead).filePath(name + QStringLiteral(".part"))));
    // A mix-down's work file is no recording of its own.
    ASSERT_TRUE(QFile::copy(
        QDir(dead).filePath(name + QStringLiteral(".part")),
        QDir(dead).filePath(QStringLiteral("0b7e1d9c-3c1a-4f4e-9a57-6f0f2b1d2c3e.mp4"))));
    ASSERT_TRUE(QFile::copy(QDir(dead).filePath(name + QStringLiteral(".part")),
                            QDir(live).filePath(name)));

    const record::Recovery recovery = record::recoverRecordings(temp.path(), shots);
    EXPECT_EQ(recovery.moved, QStringList{QDir(shots).filePath(name)});
    EXPECT_TRUE(recovery.failures.isEmpty());
    EXPECT_EQ(recovery.foldersRemoved, 1);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(QDir(live).filePath(name))) << "a running program's recording";
    EXPECT_EQ(QDir(shots).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    EXPECT_NEAR(durationOf(ffprobe(QDir(shots).filePath(name))), 1.5, 0.1);
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

using namespace vistrel::test;

// What runs that ended in the middle leave behind: a recording killed during its mix-down
// comes back with one audio track that holds both sources; hidden work files that the program
// noted as its own and no running program holds leave the screenshots folder (those being
// written, and every other hidden file whatever its name, stay); a recording saved whole
// before is not brought back, one whose copy has changed since is.
TEST(VideoTools, RecoveryLeavesOneAudioTrackNoDoublesAndNoDeadWorkFiles)
{
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("leftovers-tmp")));
    const QDir shots(QDir(testRoot()).filePath(QStringLiteral("leftovers-shots")));
    QDir().mkpath(shots.path());
    const auto deadFolder = [&](const QString &name) { return QDir(plantRunFolder(temp, name)); };
    const QString mixName = QStringLiteral("Vistrel 录屏 2026-01-02 03.04.06.mp4");
    const QDir mixing = deadFolder(QStringLiteral("vistrel-recordings-mix001"));
    ASSERT_TRUE(
        QFile::rename(makeVideo(QStringLiteral("two-left.mp4"), QSize(160, 120), 2000, {440, 1000}),
                      mixing.filePath(mixName)));
    {
        // The mix-down's work file, cut off where the run ended.
        QFile whole(mixing.filePath(mixName));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile work(mixing.filePath(QStringLiteral("0b7e1d9c-3c1a-4f4e-9a57-6f0f2b1d2c3e.mp4")));
        ASSERT_TRUE(work.open(QIODevice::WriteOnly));
        work.write(whole.read(whole.size() / 2));
    }

    struct Saved {
        QString name;
        bool copyChanged;
    };
    const Saved savedCases[] = {
        {QStringLiteral("Vistrel 录屏 2026-01-02 03.04.07.mp4"), false},
        {QStringLiteral("Vistrel 录屏 2026-01-02 03.04.08.mp4"), true},
    };
    for (const Saved &c : savedCases) {
        const QDir dir = deadFolder(QStringLiteral("vistrel-recordings-") +
                                    c.name.right(6).left(2) + QStringLiteral("save"));
        ASSERT_TRUE(
            QFile::rename(makeVideo(QStringLiteral("saved-left.mp4"), QSize(160, 120), 1000),
                          dir.filePath(c.name)));
        ASSERT_TRUE(QFile::copy(dir.filePath(c.name), shots.filePath(c.name)));
        record::noteSaved(dir.filePath(c.name), shots.filePath(c.name));
        if (c.copyChanged) {
            QFile copy(shots.filePath(c.name));
            ASSERT_TRUE(copy.resize(copy.size() / 2));
        }
    }

    const auto file = [&](const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        return path;
    };
    const auto named = [&](const QString &name) { return file(shots.filePath(name)); };
    // Work files of copies and GIF exports whose runs ended in the middle: noted as ours.
    const QStringList dead = {
        file(record::hiddenWorkPath(shots.filePath(QStringLiteral("Vistrel 录屏 1.mp4")))),
        file(record::hiddenWorkPath(shots.filePath(QStringLiteral("Vistrel 录屏 1.gif"))))};
    // Another program's files, whatever they are called, and ours being written.
    const QStringList staying = {
        file(record::hiddenWorkPath(shots.filePath(QStringLiteral("Vistrel 录屏 2.mp4")))),
        named(QStringLiteral(".lecture.mp4.part")),
        named(QStringLiteral(".holiday.mp4.part")),
        named(QStringLiteral(".Vistrel 录屏 2026-01-01 01.01.01.mp4.0a1b2c3d.part")),
        named(QStringLiteral(".Vistrel 录屏 2026-01-01 01.01.01.gif.part")),
        named(QStringLiteral(".download.part")),
        named(QStringLiteral("notes.mp4.part"))};
    // The first one is being written by a running program.
    const int held = ::open(QFile::encodeName(staying.first()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A noted name that is now a link: neither the link nor the file it points to goes.
    const QString linked =
        record::hiddenWorkPath(shots.filePath(QStringLiteral("Vistrel 录屏 3.mp4")));
    const QString target = named(QStringLiteral("target.mp4"));
    ASSERT_TRUE(QFile::link(target, linked));

    const record::Recovery recovery = record::recoverRecordings(temp.path(), shots.path());
    ::close(held);

    EXPECT_EQ(QSet<QString>(recovery.workFilesRemoved.begin(), recovery.workFilesRemoved.end()),
              QSet<QString>(dead.begin(), dead.end()));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    for (const QString &path : dead)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString &path : staying)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(recovery.failures.isEmpty());
    EXPECT_EQ(recovery.foldersRemoved, 3);
    EXPECT_EQ(recovery.savedBefore, QStringList{shots.filePath(savedCases[0].name)});
    const QString changedAgain = shots.filePath(savedCases[1].name)
                                     .replace(QStringLiteral(".mp4"), QStringLiteral(" (2).mp4"));
    EXPECT_EQ(QSet<QString>(recovery.moved.begin(), recovery.moved.end()),
              (QSet<QString>{shots.filePath(mixName), changedAgain}));
    EXPECT_FALSE(QFile::exists(shots.filePath(savedCases[0].name)
                                   .replace(QStringLiteral(".mp4"), QStringLiteral(" (2).mp4"))))
        << "a recording saved whole came back a second time";

    const QJsonObject probe = ffprobe(shots.filePath(mixName));
    ASSERT_EQ(streamsOf(probe, QStringLiteral("audio")).size(), 1);
    EXPECT_EQ(streamsOf(probe, QStringLiteral("video")).size(), 1);
    EXPECT_NEAR(durationOf(probe), 2.0, 0.15);
    const std::vector<float> samples = decodeAudio(shots.filePath(mixName));
    const double quiet = tonePower(samples, 700);
    EXPECT_GT(tonePower(samples, 440), 50 * quiet);
    EXPECT_GT(tonePower(samples, 1000), 50 * quiet);
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

using namespace vistrel::test;

// A start whose screenshots folder is on a full disk puts the recording of a dead run where an
// image save would go, the Desktop, and says so with the reason; where no folder has room (the
// home on that disk too) it says so in one toast with the reason and leaves the recording for
// the next start. In each language; VISTREL_SCREENSHOT_DIR keeps a picture of each toast.
TEST(VideoTools, RecoveryWhereTheScreenshotsFolderIsFullGoesToTheDesktopOrWaits)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldSaveDir = Prefs::saveDir();
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("told-tmp")));
    const QString recording = temp.filePath(
        QStringLiteral("vistrel-recordings-told01/Vistrel 录屏 2026-01-02 03.04.09.mp4"));
    const QString video = makeVideo(QStringLiteral("told.mp4"), QSize(160, 120), 1000);
    // A screenshots folder on a full disk.
    const QString full = QDir(testRoot()).filePath(QStringLiteral("told-full"));
    QDir().mkpath(full);
    if (!run(QStringLiteral("mount"),
             {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
              QStringLiteral("size=16k"), QStringLiteral("tmpfs"), full}))
        GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
    struct Unmount {
        QString path;
        ~Unmount() { run(QStringLiteral("umount"), {path}); }
    } unmount{full};
    {
        QFile filler(QDir(full).filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QString home = QDir(testRoot()).filePath(QStringLiteral("told-home"));
    const QDir desktop(QDir(home).filePath(QStringLiteral("Desktop")));
    Prefs::setSaveDir(full);
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto recover = [] {
        bool done = false;
        QStringList moved;
        ScreenRecorder::recoverLeftBehind([&](const QStringList &files) {
            moved = files;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20000));
        return moved;
    };

    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        SCOPED_TRACE(AppLanguages::rawValue(language).toStdString());
        AppLanguages::setCurrentForTesting(language);
        plantRunFolder(temp, QStringLiteral("vistrel-recordings-told01"));
        ASSERT_TRUE(QFile::copy(video, recording));

        // No folder with room: it waits.
        qputenv("HOME", QFile::encodeName(full));
        Toast::dismiss();
        EXPECT_TRUE(recover().isEmpty());
        QString text = toastText();
        // The message up to the reason, in this language.
        const QString lead =
            LF(QStringLiteral("上次中断的录屏没能放进截图文件夹（%@），下次启动时再试"),
               {QStringLiteral("\x01")})
                .section(u'\x01', 0, 0);
        EXPECT_TRUE(text.startsWith(lead)) << text.toStdString();
        EXPECT_TRUE(text.contains(record::folderFailure(full, ENOSPC))) << text.toStdString();
        EXPECT_FALSE(text.contains(u'\n')) << "one message";
        EXPECT_TRUE(QFile::exists(recording)) << "the recording is kept for the next start";
        EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
        if (!shots.isEmpty() && Toast::current())
            Toast::current()->grab().save(
                QString::fromLocal8Bit(shots) +
                QStringLiteral("/recovery-failed-%1.png").arg(AppLanguages::rawValue(language)));

        // A home with room: the Desktop takes it, and the toast says where and why.
        qputenv("HOME", QFile::encodeName(home));
        Toast::dismiss();
        const QStringList moved = recover();
        ASSERT_EQ(moved.size(), 1);
        EXPECT_EQ(QFileInfo(moved.first()).absolutePath(), desktop.path());
        EXPECT_TRUE(QFile::exists(moved.first()));
        EXPECT_FALSE(QFile::exists(recording));
        text = toastText();
        EXPECT_EQ(text,
                  LF(QStringLiteral("截图文件夹放不进去（%@），找回的上次中断的录屏已放进 %@：%@"),
                     {record::folderFailure(full, ENOSPC), QStringLiteral("~/Desktop"),
                      QFileInfo(moved.first()).fileName()}));
        EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
        if (!shots.isEmpty() && Toast::current())
            Toast::current()->grab().save(
                QString::fromLocal8Bit(shots) +
                QStringLiteral("/recovery-desktop-%1.png").arg(AppLanguages::rawValue(language)));
        QFile::remove(moved.first());
    }
    AppLanguages::setCurrentForTesting(std::nullopt);
    Toast::dismiss();
    qputenv("HOME", oldHome);
    if (oldTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
    Prefs::setSaveDir(oldSaveDir);
}

// A recording that the quit kept in its folder on purpose (the screenshots folder could not
// take it then) is named as kept, not as interrupted, by the start that puts it in place or
// has to leave it waiting; an interrupted one beside it keeps its own words.
TEST(VideoTools, ARecordingKeptAtTheQuitIsToldAsKept)
{
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("kept-tmp")));
    const QString kept = QDir(plantRunFolder(temp, QStringLiteral("vistrel-recordings-kept01")))
                             .filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.10.mp4"));
    const QString cut = QDir(plantRunFolder(temp, QStringLiteral("vistrel-recordings-kept02")))
                            .filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.11.mp4"));
    ASSERT_TRUE(QFile::rename(makeVideo(QStringLiteral("kept.mp4"), QSize(160, 120), 1000), kept));
    ASSERT_TRUE(QFile::rename(makeVideo(QStringLiteral("cut.mp4"), QSize(160, 120), 1000), cut));
    record::keepRecordingFolder(kept);
    const QString readOnly = QDir(testRoot()).filePath(QStringLiteral("kept-ro"));
    QDir().mkpath(readOnly);
    if (!run(QStringLiteral("mount"),
             {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
              QStringLiteral("ro,size=16k"), QStringLiteral("tmpfs"), readOnly}))
        GTEST_SKIP() << "a read-only file system needs root (mount tmpfs)";
    struct Unmount {
        QString path;
        ~Unmount() { run(QStringLiteral("umount"), {path}); }
    } unmount{readOnly};

    // No folder can be written (the home on that file system too): both wait, each told in
    // its own words.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(readOnly));
    const record::Recovery waiting = record::recoverRecordings(temp.path(), readOnly);
    // (Named as the home showed it then.)
    const QString reason = record::folderFailure(readOnly, EROFS);
    qputenv("HOME", oldHome);
    ASSERT_EQ(waiting.failures.size(), 2);
    EXPECT_EQ(
        record::recoveryMessages(waiting, {}, false, readOnly),
        (QStringList{
            LF(QStringLiteral("上次中断的录屏没能放进截图文件夹（%@），下次启动时再试"), {reason}),
            LF(QStringLiteral("上次退出时留下的录屏没能放进截图文件夹（%@），下次启动时再试"),
               {reason})}));

    // Room again: both are put in place, the kept one named as kept.
    const QString shots = QDir(testRoot()).filePath(QStringLiteral("kept-shots"));
    const record::Recovery placed = record::recoverRecordings(temp.path(), shots);
    EXPECT_TRUE(placed.failures.isEmpty());
    EXPECT_EQ(placed.kept, QStringList{QDir(shots).filePath(QFileInfo(kept).fileName())});
    EXPECT_EQ(record::recoveryMessages(placed, {}, false, shots),
              (QStringList{
                  record::recoveredMessage({}, false, shots, {QFileInfo(cut).fileName()}),
                  record::recoveredMessage({}, false, shots, {QFileInfo(kept).fileName()}, true)}));
    EXPECT_EQ(placed.foldersRemoved, 2) << "the mark is left behind";
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

using namespace vistrel::test;

// Every entry below `root` (links are listed, never followed) with its kind and size.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3")
                       .arg(QDir(root).relativeFilePath(info.filePath()),
                            info.isSymLink() ? QStringLiteral("link")
                            : info.isDir()   ? QStringLiteral("dir")
                                             : QStringLiteral("file"))
                       .arg(info.isSymLink() ? 0 : info.size());
    }
    entries.sort();
    return entries;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A folder is the program's only by its mark: a real folder of the user, not a link, with
// the owner note the program writes for that very folder. A link of the right name to the
// user's documents (even with such a note inside), folders without a note or with a note of
// another kind, a note that is a link, and another user's folder lose nothing, and nothing
// of theirs lands in the screenshots folder.
TEST(VideoTools, RecoveryTakesNothingThatIsNotMarkedAsItsOwn)
{
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("unmarked-tmp")));
    const QDir shots(QDir(testRoot()).filePath(QStringLiteral("unmarked-shots")));
    const QDir documents(QDir(testRoot()).filePath(QStringLiteral("unmarked-documents")));
    QDir().mkpath(temp.path());
    QDir().mkpath(shots.path());
    QDir().mkpath(documents.path());
    const QString video = makeVideo(QStringLiteral("unmarked.mp4"), QSize(160, 120), 1000);
    ASSERT_TRUE(QFile::copy(video, documents.filePath(QStringLiteral("holiday.mp4"))));
    ASSERT_TRUE(QFile::copy(
        video, documents.filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4"))));
    writeFile(documents.filePath(QStringLiteral("letter.txt")), "Dear …");
    writeFile(documents.filePath(QStringLiteral("photos/cat.jpg")), QByteArray(5000, 'c'));
    // The link to the documents, with a note inside that would make the folder ours.
    writeFile(documents.filePath(QStringLiteral("owner")),
              "Vistrel recording folder\nvistrel-recordings-AbCdEf\n999999999 1\n");
    ASSERT_TRUE(
        QFile::link(documents.path(), temp.filePath(QStringLiteral("vistrel-recordings-AbCdEf"))));

    struct Case {
        const char *name;
        std::optional<QByteArray> note; // none: no note
        bool noteIsLink = false;
    };
    const Case cases[] = {
        {"vistrel-recordings-NoNote", std::nullopt},
        {"vistrel-recordings-OldOne", QByteArray("999999999 1\n")},
        {"vistrel-recordings-Empty0", QByteArray()},
        {"vistrel-recordings-Halfwr",
         QByteArray("Vistrel recording folder\nvistrel-recordings-Halfwr\n9")},
        {"vistrel-recordings-Copied",
         QByteArray("Vistrel recording folder\nvistrel-recordings-Other0\n999999999 1\n")},
        {"vistrel-recordings-Linked",
         QByteArray("Vistrel recording folder\nvistrel-recordings-Linked\n999999999 1\n"), true},
    };
    for (const Case &c : cases) {
        const QDir dir(temp.filePath(QString::fromLatin1(c.name)));
        QDir().mkpath(dir.path());
        ASSERT_TRUE(QFile::copy(
            video, dir.filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.06.mp4"))));
        writeFile(dir.filePath(QStringLiteral("other.txt")), "mine");
        if (!c.note)
            continue;
        const QString elsewhere =
            QDir(testRoot()).filePath(QString::fromLatin1(c.name) + QStringLiteral(".note"));
        writeFile(c.noteIsLink ? elsewhere : dir.filePath(QStringLiteral("owner")), *c.note);
        if (c.noteIsLink) {
            ASSERT_TRUE(QFile::link(elsewhere, dir.filePath(QStringLiteral("owner"))));
        }
    }
    // Another user's folder, marked as a run of the program would mark it (needs root).
    const QString foreign = plantRunFolder(temp, QStringLiteral("vistrel-recordings-Nobody"));
    ASSERT_TRUE(QFile::copy(
        video, QDir(foreign).filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.07.mp4"))));
    const bool chowned =
        ::getuid() == 0 &&
        run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534"), foreign});
    if (!chowned)
        QDir(foreign).removeRecursively();

    const QStringList before = snapshot(temp.path());
    const QStringList documentsBefore = snapshot(documents.path());
    const record::Recovery recovery = record::recoverRecordings(temp.path(), shots.path());
    EXPECT_TRUE(recovery.moved.isEmpty()) << recovery.moved.join(u' ').toStdString();
    EXPECT_TRUE(recovery.failures.isEmpty());
    EXPECT_EQ(recovery.foldersRemoved, 0);
    EXPECT_EQ(snapshot(temp.path()), before);
    EXPECT_EQ(snapshot(documents.path()), documentsBefore);
    EXPECT_TRUE(shots.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    if (!chowned)
        GTEST_SKIP() << "another user's folder needs root (chown)";
}

// In a dead run's folder only what the program wrote goes: its recordings move into the
// screenshots folder and its work files are removed; a link among them (even one named like
// a recording), and a file or folder of the user's, stay, and with them the folder.
TEST(VideoTools, RecoveryRemovesOnlyTheFilesItsRunWrote)
{
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("ownfiles-tmp")));
    const QDir shots(QDir(testRoot()).filePath(QStringLiteral("ownfiles-shots")));
    const QDir folder(plantRunFolder(temp, QStringLiteral("vistrel-recordings-Own001")));
    const QString name = QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4");
    ASSERT_TRUE(QFile::rename(makeVideo(QStringLiteral("ownfiles.mp4"), QSize(160, 120), 1000),
                              folder.filePath(name)));
    writeFile(folder.filePath(QStringLiteral("0b7e1d9c-3c1a-4f4e-9a57-6f0f2b1d2c3e.mp4")), "half");
    const QString elsewhere =
        makeVideo(QStringLiteral("ownfiles-elsewhere.mp4"), QSize(160, 120), 1000);
    const QString link = folder.filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.06.mp4"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    writeFile(folder.filePath(QStringLiteral("notes.txt")), "the user's");
    writeFile(folder.filePath(QStringLiteral("sub/keep.mp4")), "the user's too");

    const record::Recovery recovery = record::recoverRecordings(temp.path(), shots.path());
    EXPECT_EQ(recovery.moved, QStringList{shots.filePath(name)});
    EXPECT_EQ(recovery.foldersRemoved, 0);
    EXPECT_EQ(
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name | QDir::IgnoreCase),
        (QStringList{QStringLiteral("notes.txt"), QStringLiteral("owner"), QStringLiteral("sub"),
                     QStringLiteral("Vistrel 录屏 2026-01-02 03.04.06.mp4")}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("sub/keep.mp4"))));
}

// A recording that is being made is never taken by another start sharing the temporary
// folder: not when its folder's note is held (by a running program, here this test), nor
// when its file still grows; a folder of a running program (this process) stays as well.
TEST(VideoTools, RecoveryLeavesAFolderThatIsHeldOrStillGrowing)
{
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("inuse-tmp")));
    const QDir shots(QDir(testRoot()).filePath(QStringLiteral("inuse-shots")));
    QDir().mkpath(temp.path());
    const QString video = makeVideo(QStringLiteral("inuse.mp4"), QSize(160, 120), 1000);
    const QString name = QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4.part");

    QString made;
    QString error;
    const int madeNote = record::makeRecordingFolder(temp.path(), &made, &error);
    ASSERT_GE(madeNote, 0) << error.toStdString();
    ASSERT_TRUE(QFile::copy(video, QDir(made).filePath(name)));

    const QString held = plantRunFolder(temp, QStringLiteral("vistrel-recordings-Held01"));
    ASSERT_TRUE(QFile::copy(video, QDir(held).filePath(name)));
    const int heldNote =
        ::open(QFile::encodeName(QDir(held).filePath(QStringLiteral("owner"))).constData(),
               O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(heldNote, LOCK_SH), 0);

    const QString growing = plantRunFolder(temp, QStringLiteral("vistrel-recordings-Grows1"));
    ASSERT_TRUE(QFile::copy(video, QDir(growing).filePath(name)));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        QFile file(QDir(growing).filePath(name));
        if (!file.open(QIODevice::Append))
            return;
        while (writing) {
            file.write(QByteArray(1000, '\0'));
            file.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    const QStringList before = snapshot(temp.path());
    const record::Recovery recovery = record::recoverRecordings(temp.path(), shots.path());
    writing = false;
    writer.join();
    ::close(heldNote);

    EXPECT_TRUE(recovery.moved.isEmpty()) << recovery.moved.join(u' ').toStdString();
    EXPECT_EQ(QSet<QString>(recovery.inUse.begin(), recovery.inUse.end()),
              (QSet<QString>{made, held, growing}));
    EXPECT_TRUE(QFile::exists(QDir(made).filePath(name)));
    EXPECT_TRUE(QFile::exists(QDir(held).filePath(name)));
    EXPECT_TRUE(QFile::exists(QDir(growing).filePath(name)));
    EXPECT_FALSE(QDir(shots).exists() && !shots.entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Once nothing holds them, the next start takes both (this one's own stays held).
    const record::Recovery later = record::recoverRecordings(temp.path(), shots.path());
    EXPECT_EQ(later.moved.size(), 2);
    EXPECT_EQ(later.inUse, QStringList{made});
    ::close(madeNote);
}

// A folder as messages write it: below the home folder as "~/…".
QString asShown(const QString &path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    return path.startsWith(home + u'/') ? QStringLiteral("~") + path.mid(home.size()) : path;
}

// The owner note is written whole or the folder is not made at all: a write that the disk
// refuses part way (here a file-size limit; with root also a full file system) leaves no
// folder and an error that names the temporary folder and the reason in the interface
// language.
TEST(VideoTools, RecordingFolderIsMadeWithAWholeNoteOrNotAtAll)
{
    AppLanguages::setCurrentForTesting(AppLanguage::en);
    const QDir temp(QDir(testRoot()).filePath(QStringLiteral("whole-tmp")));
    QDir().mkpath(temp.path());
    QString path;
    QString error;
    const int note = record::makeRecordingFolder(temp.path(), &path, &error);
    ASSERT_GE(note, 0) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "private to its user";
    QFile written(QDir(path).filePath(QStringLiteral("owner")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QFileInfo(path).fileName().toUtf8());
    EXPECT_EQ(lines[2], QByteArray::number(::getpid()) + ' ' + processStartOf(::getpid()));
    EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("owner")});
    ::close(note);

    const QDir limited(QDir(testRoot()).filePath(QStringLiteral("whole-limited")));
    QDir().mkpath(limited.path());
    {
        // The note's first byte goes to the disk, the rest is refused.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit one = old;
        one.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &one);
        const int failed = record::makeRecordingFolder(limited.path(), &path, &error);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_EQ(failed, -1);
    }
    EXPECT_EQ(error, QStringLiteral("cannot write to the temporary folder %1: the file size limit "
                                    "was reached")
                         .arg(asShown(limited.path())));
    EXPECT_TRUE(
        limited.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    const QString full = QDir(testRoot()).filePath(QStringLiteral("whole-full"));
    QDir().mkpath(full);
    if (run(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=16k"), QStringLiteral("tmpfs"), full})) {
        {
            QFile filler(QDir(full).filePath(QStringLiteral("filler")));
            EXPECT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(512, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        EXPECT_EQ(record::makeRecordingFolder(full, &path, &error), -1);
        EXPECT_EQ(error, QStringLiteral("cannot write to the temporary folder %1: the disk is full")
                             .arg(asShown(full)));
        EXPECT_EQ(QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("filler")});
        run(QStringLiteral("umount"), {full});
    }
    AppLanguages::setCurrentForTesting(std::nullopt);
}

// The writer tells which system error stopped it, so that the user reads the reason in the
// interface language instead of the encoder's words.
TEST(VideoTools, WriterTellsTheSystemErrorOfAFailedWrite)
{
    const QString path = QDir(testRoot()).filePath(QStringLiteral("refused.mp4"));
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    record::Mp4Writer writer;
    record::Mp4Writer::Options o;
    o.path = path;
    o.source = o.output = QSize(160, 120);
    QString error;
    const bool opened = writer.open(o, &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(opened);
    EXPECT_EQ(writer.writeFailure(), EFBIG) << error.toStdString();
}

// The texts of failed writes and of recoveries say what happened and where.
TEST(VideoTools, FailuresAndRecoveriesNameTheirFolder)
{
    AppLanguages::setCurrentForTesting(AppLanguage::en);
    struct Case {
        int code;
        const char *reason;
    };
    for (const Case &c :
         {Case{ENOSPC, "the disk is full"}, Case{EDQUOT, "the disk quota is exceeded"},
          Case{EROFS, "the file system is read-only"}, Case{EACCES, "no permission to write"},
          Case{EFBIG, "the file size limit was reached"}})
        EXPECT_EQ(record::tempFolderFailure(QStringLiteral("/tmp/x"), c.code),
                  QStringLiteral("cannot write to the temporary folder /tmp/x: ") +
                      QString::fromLatin1(c.reason));
    EXPECT_EQ(record::tempFolderFailure(QStringLiteral("/tmp/x"), EIO),
              QStringLiteral("cannot write to the temporary folder /tmp/x: ") +
                  QString::fromLocal8Bit(std::strerror(EIO)));

    EXPECT_EQ(record::tempFolderFailure(QDir::homePath() + QStringLiteral("/tmp/"), ENOSPC),
              QStringLiteral("cannot write to the temporary folder ~/tmp: the disk is full"));

    const QStringList names{QStringLiteral("a.mp4"), QStringLiteral("b.mp4")};
    const QString desktop = QStringLiteral("/home/u/Desktop");
    EXPECT_EQ(record::recoveredMessage({}, false, desktop, names),
              QStringLiteral("Recovered an interrupted recording into the screenshot folder: "
                             "a.mp4, b.mp4"));
    EXPECT_EQ(record::recoveredMessage(QStringLiteral("/home/u/Shots/"), true,
                                       QStringLiteral("/home/u/Shots"), names.mid(0, 1)),
              QStringLiteral("Recovered an interrupted recording into the screenshot folder: "
                             "a.mp4"));
    EXPECT_EQ(record::recoveredMessage(QStringLiteral("/media/stick/Shots"), false, desktop,
                                       names.mid(0, 1)),
              QStringLiteral("The screenshot folder /media/stick/Shots is gone; an interrupted "
                             "recording was recovered into /home/u/Desktop: a.mp4"));
    EXPECT_EQ(record::recoveredMessage(QStringLiteral("/srv/ro"), true, desktop, names.mid(0, 1)),
              QStringLiteral("The screenshot folder /srv/ro is not writable; an interrupted "
                             "recording was recovered into /home/u/Desktop: a.mp4"));
    EXPECT_EQ(record::recoveredMessage(QDir::homePath() + QStringLiteral("/Pictures/Shots"), false,
                                       QDir::homePath() + QStringLiteral("/Desktop"),
                                       names.mid(0, 1)),
              QStringLiteral("The screenshot folder ~/Pictures/Shots is gone; an interrupted "
                             "recording was recovered into ~/Desktop: a.mp4"));
    AppLanguages::setCurrentForTesting(std::nullopt);
}

// The messages of a full temporary folder and of a recovery into another folder read whole
// on one line within the smallest screen, in every language, with usual folders and names;
// VISTREL_SCREENSHOT_DIR keeps a picture of each.
TEST(VideoTools, FolderMessagesFitTheScreenInEachLanguage)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    int narrowest = std::numeric_limits<int>::max();
    for (const QScreen *screen : QGuiApplication::screens())
        narrowest = std::min(narrowest, screen->availableGeometry().width());
    const QString home = QDir::homePath();
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        AppLanguages::setCurrentForTesting(language);
        const QString name =
            record::recordingFileName(QDateTime(QDate(2026, 12, 17), QTime(14, 5, 9)));
        record::Recovery linkedState;
        linkedState.refusedFolder = home + QStringLiteral("/.local/state/Vistrel");
        const struct {
            QString text;
            const char *picture;
        } messages[] = {
            {LF(QStringLiteral("录屏启动失败：%@"),
                {record::tempFolderFailure(QStringLiteral("/tmp"), ENOSPC)}),
             "temp-full-start"},
            {LF(QStringLiteral("录屏失败：%@"),
                {record::tempFolderFailure(QStringLiteral("/tmp/vistrel-recordings-Ab12Cd"),
                                           ENOSPC)}),
             "temp-full-writer"},
            {record::recoveredMessage(home + QStringLiteral("/Pictures/Screenshots"), false,
                                      home + QStringLiteral("/Desktop"), {name}),
             "recovered-elsewhere"},
            {record::recoveredMessage(home + QStringLiteral("/Pictures/Screenshots"), true,
                                      home + QStringLiteral("/Desktop"), {name}, true),
             "kept-elsewhere"},
            {record::recoveredMessage(
                 home + QStringLiteral("/Pictures/Screenshots"), true,
                 home + QStringLiteral("/Desktop"), {name}, false,
                 record::folderFailure(home + QStringLiteral("/Pictures/Screenshots"), ENOSPC)),
             "recovered-full"},
            {record::recoveredMessage(
                 home + QStringLiteral("/Pictures/Screenshots"), true, home, {name}, true,
                 record::folderFailure(home + QStringLiteral("/Desktop"), ENOSPC)),
             "kept-full"},
            {LF(QStringLiteral("上次退出时留下的录屏没能放进截图文件夹（%@），下次启动时再试"),
                {record::folderFailure(home + QStringLiteral("/Desktop"), EROFS)}),
             "kept-waiting"},
            {LF(QStringLiteral("复制失败：%@"),
                {record::folderFailure(home + QStringLiteral("/.cache/Vistrel/copied/copy-Ab12Cd"),
                                       ENOSPC)}),
             "copy-cache-full"},
            {record::recoveryMessages(linkedState, {}, false, home + QStringLiteral("/Desktop"))
                 .join(u'\n'),
             "state-linked"},
            {LF(QStringLiteral("保存位置不可用，已存到：%@"),
                {home + QStringLiteral("/Desktop/") + name}),
             "save-elsewhere"},
            {LF(QStringLiteral("保存位置不可用，GIF 已存到：%@，并已复制"),
                {home + QStringLiteral("/Desktop/") + name.chopped(4) + QStringLiteral(".gif")}),
             "gif-elsewhere"},
            {saveFailedMessage(
                 folderFailure(home + QStringLiteral("/Pictures/Screenshots"), ENOSPC), true),
             "image-save-full"},
            {LF(QStringLiteral("上次退出时截图文件夹 %@ 不能写入，录屏存到了 %@"),
                {QStringLiteral("~/Pictures/Screenshots"), QStringLiteral("~/Desktop/") + name}),
             "quit-elsewhere"},
        };
        for (const auto &m : messages) {
            SCOPED_TRACE(std::string(m.picture) + " in " +
                         AppLanguages::rawValue(language).toStdString());
            Toast::show(m.text, 3);
            ASSERT_TRUE(waitUntil([&] { return toastText() == m.text; }));
            QWidget *shown = Toast::current();
            EXPECT_LE(shown->width(), narrowest - 40) << m.text.toStdString();
            if (!shots.isEmpty())
                shown->grab().save(
                    QString::fromLocal8Bit(shots) +
                    QStringLiteral("/%1-%2.png")
                        .arg(QString::fromLatin1(m.picture), AppLanguages::rawValue(language)));
        }
    }
    Toast::dismiss();
    AppLanguages::setCurrentForTesting(std::nullopt);
}

} // namespace
} // namespace vistrel

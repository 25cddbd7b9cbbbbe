// Video files made by the writer, then trimmed, mixed and turned into GIFs.
#include "MediaProbe.h"
#include "record/GifExporter.h"
#include "record/Mp4Writer.h"
#include "record/RecordRules.h"
#include "record/VideoFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>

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

// Writes a video of `ms` at 30 frames a second, optionally with a stereo tone track.
QString makeVideo(const QString &name, QSize size, int ms, QList<int> toneHz = {})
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
    EXPECT_TRUE(writer.finish(ms * 1000LL, &error)) << error.toStdString();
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
    QList<double> progress;
    QString error;
    ASSERT_TRUE(record::GifExporter::exportGif(
        video, gif, [&](double p) { progress.append(p); }, &error))
        << error.toStdString();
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

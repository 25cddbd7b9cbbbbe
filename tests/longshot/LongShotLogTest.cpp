// The scrolling capture's log: its first line, the rotation of the previous captures and
// the debug frames.
#include "longshot/LongShotLog.h"
#include "core/WorkPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// Gives the lines without the empty ones: "a\nb\n" splits into three pieces, the last of them
// empty, and two are returned. A file that cannot be opened gives an empty list, so callers check
// the size before taking a line.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
    }
    return lines;
}

// Gives each test its own temporary folder, while the log itself is static and shared by them all.
class LongShotLogTest : public ::testing::Test {
protected:
    // Closes the shared log while the temporary folder still exists: TearDown runs before the
    // fixture's members are destroyed.
    void TearDown() override { LongShotLog::close(); }

    // Starts a capture and writes one marker, so the marker is the last line and tells the
    // captures apart after rotation.
    void capture(const QString &marker)
    {
        LongShotLog::begin(QRectF(10, 20.5, 300, 400), QRectF(0, 0, 1280, 800), 2, folder());
        LongShotLog::write(marker);
    }
    // This folder is not created here; begin() has to do that.
    QString folder() const { return dir.filePath(QStringLiteral("Logs")); }
    QString path(const QString &relative) const { return folder() + QLatin1Char('/') + relative; }

    QTemporaryDir dir;
};

} // namespace

TEST_F(LongShotLogTest, FirstCaptureCreatesTheFolderAndWritesTheRegion)
{
    // Written with no log open, this line must appear nowhere: the count of two lines below allows
    // only the region and the marker.
    LongShotLog::write(QStringLiteral("before any capture"));
    capture(QStringLiteral("排除自己的程序：1 个"));
    EXPECT_FALSE(QDir(path(QStringLiteral("prev-1"))).exists());
    const QStringList lines = linesOf(path(QStringLiteral("longshot.log")));
    ASSERT_EQ(lines.size(), 2);
    // "HH:mm:ss.zzz " then the message.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    // The time stamp has 12 characters and a space follows, so the message starts at index 13.
    // Numbers are written with one decimal: 10 becomes 10.0.
    EXPECT_EQ(lines[0].mid(13), QStringLiteral("开始 区域 (10.0, 20.5, 300.0, 400.0) 屏幕 (0.0, "
                                               "0.0, 1280.0, 800.0) 缩放 2.0"));
    EXPECT_EQ(lines[1].mid(13), QStringLiteral("排除自己的程序：1 个"));
}

TEST_F(LongShotLogTest, ThreePreviousCapturesAreKeptNewestFirst)
{
    // After five captures the current log holds number 5, and prev-1 to prev-3 hold 4, 3 and 2;
    // number 1 has dropped out.
    for (int i = 1; i <= 5; ++i)
        capture(QStringLiteral("capture %1").arg(i));
    EXPECT_TRUE(linesOf(path(QStringLiteral("longshot.log"))).last().endsWith(u"capture 5"));
    for (int back = 1; back <= 3; ++back) {
        const QStringList lines = linesOf(path(QStringLiteral("prev-%1/longshot.log").arg(back)));
        ASSERT_FALSE(lines.isEmpty()) << back;
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("capture %1").arg(5 - back))) << back;
    }
    EXPECT_FALSE(QDir(path(QStringLiteral("prev-4"))).exists()) << "the first capture is gone";
}

TEST_F(LongShotLogTest, DebugFramesMoveWithTheirLogAndOtherFilesStay)
{
    capture(QStringLiteral("first"));
    QImage frame(8, 6, QImage::Format_RGB32);
    frame.fill(Qt::red);
    LongShotLog::writeFrame(frame, 1);
    LongShotLog::writeFrame(frame, 2);
    LongShotLog::writeImage(frame, QStringLiteral("ui-toolbar.png"));
    // Images are written on the work pool. Without this wait the checks could run before the files
    // exist, and the next capture could rotate the folder too early.
    workPool()->waitForDone();
    // Stands for a file that the capture log did not write; the next capture must leave it where
    // it is.
    QFile(path(QStringLiteral("perf.log"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(QImage(path(QStringLiteral("frame-002.png"))).size(), QSize(8, 6));

    capture(QStringLiteral("second"));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("prev-1/frame-001.png"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("prev-1/frame-002.png"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("frame-001.png"))));
    // This image went through the log as well, but only the numbered frames move with their
    // capture.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("ui-toolbar.png"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("perf.log"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("prev-1/perf.log"))));
}

// A folder named longshot.log makes opening the log fail. Frames must still be saved, and the
// folder must remain where it was.
TEST_F(LongShotLogTest, DebugFramesAreWrittenAlsoWhenTheLogCannotBeOpened)
{
    // Something that is no file stands where the log would go.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("longshot.log"))));
    capture(QStringLiteral("lost"));
    QImage frame(8, 6, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    LongShotLog::writeFrame(frame, 1);
    workPool()->waitForDone();
    EXPECT_EQ(QImage(path(QStringLiteral("frame-001.png"))).size(), QSize(8, 6));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("longshot.log"))).isDir());
}

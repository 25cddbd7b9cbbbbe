/*
 * Checks the performance log and the texts that go into it. A message gets a time and the current
 * tag when it is logged and ends up in perf.log; the tests flush before they read, so that pending
 * lines count. Folder and tag are shared by the whole process, which is why the PerfLog fixture
 * empties the one and resets the other before each test. Rotation, the slow-drawing rule and the
 * display descriptions are tested apart from that, with tables of values.
 */
#include "core/PerfMonitor.h"
#include "core/Prefs.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vistrel;
using namespace Qt::StringLiterals;

namespace {

// The shape of a log line, such as "01-02 03:04:05.678 [空闲] abc": the first capture is the tag,
// "空闲", the second the message, "abc". The dot does not match a line break, so the pattern fits
// one line at a time.
const QString linePattern = u"^\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[([^\\]]*)\\] (.*)$"_s;

// A file that cannot be opened reads as empty, so a missing log shows up as zero lines.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Makes a file of the given length. Only the first byte is the fill character; resize() supplies
// the rest, which is quick even for millions of bytes. For size 0 nothing may be written, since
// that one byte would make the file longer.
void writeBytes(const QString &path, qint64 size, char fill)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(file.resize(size));
    if (size > 0) {
        file.seek(0);
        file.write(QByteArray(1, fill));
    }
}

// Every test starts with an empty log folder and the idle tag.
class PerfLog : public ::testing::Test {
protected:
    // Flushes first, so that lines left over from an earlier test do not land in the new folder.
    // The folder must be made again because logging does not create it.
    void SetUp() override
    {
        ASSERT_TRUE(PerfMonitor::flush());
        QDir(PerfMonitor::dir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(PerfMonitor::dir()));
        PerfMonitor::setContext(u"空闲"_s);
    }
    // A test that ends early would otherwise leave its tag to tests outside this fixture.
    void TearDown() override { PerfMonitor::setContext(u"空闲"_s); }

    // The lines written so far, with pending ones flushed out first. A message with a line break
    // counts as several. EXPECT is used because ASSERT works only in functions that return
    // nothing.
    static QStringList loggedLines()
    {
        EXPECT_TRUE(PerfMonitor::flush());
        return readFile(PerfMonitor::logPath()).split(u'\n', Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(PerfLog, FolderFollowsXdgStateHome)
{
    EXPECT_EQ(PerfMonitor::dir(), vistrel::test::testRoot() + u"/state/Vistrel/Logs"_s);
    EXPECT_EQ(PerfMonitor::logPath(), PerfMonitor::dir() + u"/perf.log"_s);
}

// Eight threads log 300 lines each, so 2400 whole lines must arrive. Lines of different threads
// may mix in any order.
TEST_F(PerfLog, LinesFromManyThreadsArriveWholeAndInFormat)
{
    constexpr int threads = 8;
    constexpr int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            // The tail of 40 "x" shows a line that was cut off or run into another: the pattern
            // below demands exactly that many.
            for (int i = 0; i < perThread; ++i)
                PerfMonitor::log(u"线程 %1 第 %2 行 "_s.arg(t).arg(i) + QString(40, u'x'));
        });
    for (std::thread &worker : workers)
        worker.join();

    const QStringList lines = loggedLines();
    ASSERT_EQ(lines.size(), threads * perThread);
    const QRegularExpression line(linePattern);
    const QRegularExpression message(u"^线程 (\\d+) 第 (\\d+) 行 x{40}$"_s);
    QList<int> nextOfThread(threads, 0);
    for (const QString &text : lines) {
        const auto whole = line.match(text);
        ASSERT_TRUE(whole.hasMatch()) << text.toStdString();
        EXPECT_EQ(whole.captured(1), u"空闲"_s);
        const auto parts = message.match(whole.captured(2));
        ASSERT_TRUE(parts.hasMatch()) << text.toStdString();
        // One thread's lines keep the order in which it logged them.
        const int t = parts.captured(1).toInt();
        EXPECT_EQ(parts.captured(2).toInt(), nextOfThread[t]++);
    }
}

// The text holds a line break, "%1", "%%", a backslash and a character that takes two UTF-16
// units. Formatting or a poor conversion would change one of them.
TEST_F(PerfLog, MessageIsWrittenUnchanged)
{
    const QString message = u"两行\n第二行 [x] %1 %% \\ 😀"_s;
    PerfMonitor::log(message);
    ASSERT_TRUE(PerfMonitor::flush());
    // Read as a whole, since splitting into lines would tear the message apart.
    const QString text = readFile(PerfMonitor::logPath());
    ASSERT_TRUE(text.endsWith(u"] "_s + message + u'\n')) << text.toStdString();
    // Only the first line carries time and tag; the message's second line follows bare.
    EXPECT_TRUE(QRegularExpression(linePattern).match(text.section(u'\n', 0, 0)).hasMatch());
}

// The file is read only after the tag is back to idle. Both lines must still show their own tags,
// so the tag has to be fixed when log() is called and not when the line is written.
TEST_F(PerfLog, TagIsTheOneInForceWhenLogging)
{
    PerfMonitor::setContext(u"截图"_s);
    EXPECT_EQ(PerfMonitor::context(), u"截图"_s);
    PerfMonitor::log(u"一"_s);
    PerfMonitor::setContext(u"截图-打字"_s);
    PerfMonitor::log(u"二"_s);
    PerfMonitor::setContext(u"空闲"_s);

    const QStringList lines = loggedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(u" [截图] 一"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u" [截图-打字] 二"_s)) << lines[1].toStdString();
}

// The first line is flushed and the file removed, then logging goes on. A writer that kept the
// deleted file open would lose the second line.
TEST_F(PerfLog, DeletedLogIsCreatedAgainWithTheNextLine)
{
    PerfMonitor::log(u"旧的"_s);
    ASSERT_EQ(loggedLines().size(), 1);
    ASSERT_TRUE(QFile::remove(PerfMonitor::logPath()));

    PerfMonitor::log(u"新的"_s);
    const QStringList lines = loggedLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(u"] 新的"_s));
}

TEST_F(PerfLog, ExistingLogIsAppendedToNeverTruncated)
{
    writeBytes(PerfMonitor::logPath(), 0, 0);
    QFile file(PerfMonitor::logPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("earlier line\n");
    file.close();

    // The earlier line has no time or tag, yet it must stay first and unchanged, with the new one
    // after it.
    PerfMonitor::log(u"后来"_s);
    const QStringList lines = loggedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], u"earlier line"_s);
}

// A missing folder is no error: flush() still reports success, and no file appears.
TEST_F(PerfLog, LineWithoutFolderIsLostQuietly)
{
    ASSERT_TRUE(QDir(PerfMonitor::dir()).removeRecursively());
    PerfMonitor::log(u"丢了"_s);
    ASSERT_TRUE(PerfMonitor::flush());
    EXPECT_FALSE(QFile::exists(PerfMonitor::logPath()));

    ASSERT_TRUE(QDir().mkpath(PerfMonitor::dir()));
    // Only this line is found. The lost one is not kept back and written later.
    PerfMonitor::log(u"写上了"_s);
    EXPECT_EQ(loggedLines().size(), 1);
}

// The limit itself still stays: 2,000,000 bytes are left alone, and one byte more moves the log.
TEST(PerfRotation, MovesOnlyLogsOverTwoMillionBytes)
{
    struct Case {
        qint64 size;
        bool rotates;
    };
    for (const Case c :
         {Case{0, false}, Case{2'000'000, false}, Case{2'000'001, true}, Case{5'000'000, true}}) {
        // A new folder for each case, so the old log of one case cannot pass for the result of the
        // next.
        QTemporaryDir folder;
        const QString current = folder.filePath(u"perf.log"_s);
        const QString old = folder.filePath(u"perf.old.log"_s);
        writeBytes(current, c.size, 'n');
        writeBytes(old, 10, 'o');

        PerfMonitor::rotate(folder.path());

        SCOPED_TRACE(c.size);
        EXPECT_EQ(QFile::exists(current), !c.rotates);
        // The old log had 10 bytes. After a rotation it has the size of the moved one, so it was
        // replaced and not added to.
        EXPECT_EQ(QFileInfo(old).size(), c.rotates ? c.size : 10);
    }
    QTemporaryDir empty;
    PerfMonitor::rotate(empty.path()); // no log at all: nothing happens
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

// The full log must be moved away before the start line is written; otherwise that line would go
// with it and the new log would be empty.
TEST_F(PerfLog, StartRotatesAndWritesTheStartLine)
{
    writeBytes(PerfMonitor::logPath(), 2'000'001, 'n');
    const QString version = QCoreApplication::applicationVersion();

    PerfMonitor::start();

    EXPECT_EQ(QFileInfo(PerfMonitor::dir() + u"/perf.old.log"_s).size(), 2'000'001);
    const QStringList lines = loggedLines();
    ASSERT_EQ(lines.size(), 1);
    // This test program has no version: two blanks follow "启动".
    EXPECT_TRUE(version.isEmpty());
    const auto match = QRegularExpression(linePattern).match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(match.captured(1), u"空闲"_s);
    EXPECT_EQ(match.captured(2), u"启动  "_s + PerfMonitor::displaysDescription());
}

// Drawing is logged above 20 ms, or above 2 ms when verbose; exactly 20.0 or 2.0 is not enough.
// Fractions are cut off, not rounded: 812.5 by 40.9 becomes "812x40" and 20.7 becomes "20ms".
TEST(PerfDraw, SlowDrawingMessages)
{
    struct Case {
        double ms;
        bool verbose;
        const char16_t *expected; // nullptr: not logged
    };
    const Case cases[] = {
        {1.0, false, nullptr},
        {20.0, false, nullptr},
        {20.5, false, u"绘制 toolbar 812x40 用了 20ms"},
        {20.7, true, u"绘制 toolbar 812x40 用了 20ms"},
        {2.0, true, nullptr},
        {2.5, true, u"绘制 toolbar 812x40 用了 2ms"},
        {2.5, false, nullptr},
        {1234.99, false, u"绘制 toolbar 812x40 用了 1234ms"},
    };
    for (const Case &c : cases) {
        const auto message =
            PerfMonitor::slowDrawMessage(u"toolbar"_s, {812.5, 40.9}, c.ms, c.verbose);
        SCOPED_TRACE(testing::Message() << c.ms << " verbose " << c.verbose);
        if (!c.expected)
            EXPECT_FALSE(message.has_value());
        else
            EXPECT_EQ(message.value_or(u"-"_s), QString::fromUtf16(c.expected));
    }
}

// The body has to run exactly once in both calls, whether or not a line is written.
TEST_F(PerfLog, MeasureDrawRunsTheBodyAndLogsOnlySlowOnes)
{
    int runs = 0;
    PerfMonitor::measureDraw(u"fast"_s, {10, 10}, [&] { ++runs; });
    PerfMonitor::measureDraw(u"slow"_s, {300, 200.5}, [&] {
        ++runs;
        QElapsedTimer busy; // the drawing itself takes this long
        busy.start();
        // Keeps busy for 25 ms, which is above the 20 ms limit even without verbose logging.
        while (busy.elapsed() < 25) {
        }
    });
    EXPECT_EQ(runs, 2);
    const QStringList lines = loggedLines();
    ASSERT_EQ(lines.size(), 1);
    const auto match =
        QRegularExpression(u"\\] 绘制 slow 300x200 用了 (\\d+)ms$"_s).match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    // Only a lower bound, since a loaded machine may take longer.
    EXPECT_GE(match.captured(1).toInt(), 25);
}

// No display gives an empty text. Rates are cut to whole numbers, so 59.94 is shown as "59Hz". For
// mirroring only the geometry counts: the last two displays differ in scale and rate, and both are
// marked.
TEST(PerfDisplays, DescribesEveryDisplay)
{
    using D = PerfMonitor::Display;
    struct Case {
        QList<D> displays;
        QString expected;
    };
    const Case cases[] = {
        {{}, u""_s},
        {{D{u"LEFT"_s, {0, 0, 1280, 800}, 1.0, 60.0}}, u"LEFT 1280x800@1.0x 60Hz"_s},
        {{D{u"DP-1"_s, {0, 0, 1512, 982}, 2.0, 120.0},
          D{u"HDMI-1"_s, {1512, 0, 1920, 1080}, 1.5, 59.94}},
         u"DP-1 1512x982@2.0x 120Hz | HDMI-1 1920x1080@1.5x 59Hz"_s},
        // Displays showing the same part of the desktop mirror each other.
        {{D{u"eDP-1"_s, {0, 0, 1280, 800}, 1.0, 60.0},
          D{u"DP-2"_s, {1280, 0, 1920, 1080}, 1.25, 75},
          D{u"HDMI-1"_s, {1280, 0, 1920, 1080}, 1.0, 60}},
         u"eDP-1 1280x800@1.0x 60Hz | DP-2 1920x1080@1.25x 75Hz 镜像 | "
         u"HDMI-1 1920x1080@1.0x 60Hz 镜像"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PerfMonitor::describeDisplays(c.displays), c.expected);
}

// Whole scales get a ".0" and others keep the digits they need, so 1 is "1.0" and 1.25 stays
// "1.25".
TEST(PerfDisplays, ScaleAlwaysShowsADecimal)
{
    const std::pair<double, const char *> cases[] = {{1.0, "1.0"},   {2.0, "2.0"}, {1.5, "1.5"},
                                                     {1.25, "1.25"}, {3.0, "3.0"}, {0.75, "0.75"}};
    for (const auto &[scale, text] : cases)
        EXPECT_EQ(PerfMonitor::scaleText(scale), QString::fromLatin1(text));
}

TEST(PerfDisplays, DescribesTheQtScreens)
{
    // The offscreen platform has one unnamed screen.
    const QString text = PerfMonitor::displaysDescription();
    // The size is taken from the running platform, so the test does not depend on how large its
    // screen is. With an empty name the text begins with the blank, which the pattern allows.
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    const QString size = u"%1x%2"_s.arg(geometry.width()).arg(geometry.height());
    EXPECT_TRUE(
        QRegularExpression(u"^.* "_s + size + u"@\\d+\\.\\d+x \\d+Hz$"_s).match(text).hasMatch())
        << text.toStdString();
}

// Stores the opposite of the value first read and expects the old answer. The key is removed at
// the end, so the changed value does not stay in the shared store.
TEST(PerfVerbose, IsFixedAtItsFirstRead)
{
    const bool first = PerfMonitor::verbose();
    PrefStore::shared().setValue(u"PerfVerbose"_s, !first);
    EXPECT_EQ(PerfMonitor::verbose(), first);
    PrefStore::shared().remove(u"PerfVerbose"_s);
}

#include "core/HangWatchdog.h"
#include "platform/ProcessCpu.h"
#include "platform/StackSampler.h"
#include "platform/ToolRunner.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace vistrel;
using namespace std::chrono_literals;
using vistrel::test::waitUntil;

namespace {

// Log lines collected from any thread.
class LogCapture {
public:
    std::function<void(const QString &)> sink()
    {
        return [this](const QString &line) {
            std::lock_guard lock(mutex_);
            lines_.append(line);
        };
    }
    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The whole length of a hang in its end line, in ms; -1 for another line.
int wholeLength(const QString &line)
{
    const auto match =
        QRegularExpression(QStringLiteral("^主线程恢复了，这次共卡住 (\\d+)ms$")).match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The end line of a hang of `ms`: measured between pongs a tenth of a second apart, so to
// within that much (and a little more on a busy machine).
void expectWhole(const QString &line, int ms)
{
    const int length = wholeLength(line);
    EXPECT_GT(length, ms - 100) << line.toStdString();
    EXPECT_LT(length, ms + 300) << line.toStdString();
}

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(HangSampleThrottle, AtMostOneSampleEveryTwentySeconds)
{
    HangSampleThrottle throttle;
    EXPECT_TRUE(throttle.begin(3.0));    // the first hang is always sampled, however early
    EXPECT_FALSE(throttle.begin(100.0)); // never two at once
    throttle.end();
    EXPECT_FALSE(throttle.begin(10.0));
    EXPECT_FALSE(throttle.begin(23.0)); // exactly 20 s after the last start
    EXPECT_TRUE(throttle.begin(23.001));
    throttle.end();
    // A refused hang does not move the window: the next one counts from 23.001.
    EXPECT_FALSE(throttle.begin(43.0));
    EXPECT_TRUE(throttle.begin(43.01));
}

TEST(HangSamples, NameComesFromTheLogStamp)
{
    EXPECT_EQ(hangSampleName(QStringLiteral("03-07 14:05:09.123")),
              QStringLiteral("hang-03-07_140509.123.txt"));
    EXPECT_EQ(hangSampleName(QStringLiteral("12-31 23:59:59.999")),
              QStringLiteral("hang-12-31_235959.999.txt"));
}

TEST(HangSamples, OnlyTheTenThatSortLastRemain)
{
    QTemporaryDir folder;
    QStringList samples;
    for (int day = 1; day <= 11; ++day)
        samples.append(QStringLiteral("hang-02-%1_120000.000.txt").arg(day, 2, 10, QChar('0')));
    samples.append(QStringLiteral("hang-by-hand.txt")); // any "hang-" file counts
    samples.append(QStringLiteral("hang-01-15_080000.000.txt"));
    for (const QString &name : samples)
        touch(folder.filePath(name));
    touch(folder.filePath(QStringLiteral("perf.log")));
    touch(folder.filePath(QStringLiteral("perf.old.log")));

    removeOldHangSamples(folder.path());

    const QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    // 13 samples: the three that sort first go, the logs stay.
    EXPECT_FALSE(left.contains(QStringLiteral("hang-01-15_080000.000.txt")));
    EXPECT_FALSE(left.contains(QStringLiteral("hang-02-01_120000.000.txt")));
    EXPECT_FALSE(left.contains(QStringLiteral("hang-02-02_120000.000.txt")));
    EXPECT_TRUE(left.contains(QStringLiteral("hang-02-03_120000.000.txt")));
    EXPECT_TRUE(left.contains(QStringLiteral("hang-by-hand.txt")));
    EXPECT_TRUE(left.contains(QStringLiteral("perf.log")));
    EXPECT_TRUE(left.contains(QStringLiteral("perf.old.log")));
    EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("^hang-"))).size(), 10);
}

TEST(ToolRunner, RunsTheToolItselfWithLiteralArguments)
{
    QTemporaryFile out;
    ASSERT_TRUE(out.open());
    // No shell sees the argument: its ";" and "$(…)" stay text.
    const ToolRun run = runTool(QStringLiteral("/usr/bin/echo"),
                                {QStringLiteral("a; touch /tmp/x $(id)")}, out.handle(), 5s);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readText(out.fileName()), QStringLiteral("a; touch /tmp/x $(id)\n"));
}

TEST(ToolRunner, FailuresAreReportedNotFatal)
{
    struct Case {
        const char *path;
        bool started;
    };
    const Case cases[] = {
        {"/nonexistent/tool", false},
        {"echo", false}, // only absolute paths: nothing is looked up in $PATH
        {"/usr/bin/false", true},
    };
    for (const Case &c : cases) {
        const ToolRun run = runTool(QString::fromLatin1(c.path), {}, -1, 5s);
        EXPECT_EQ(run.started, c.started) << c.path;
        EXPECT_FALSE(run.timedOut);
    }
    EXPECT_EQ(runTool(QStringLiteral("/usr/bin/false"), {}, -1, 5s).exitCode, 1);
}

TEST(ToolRunner, StuckToolIsKilledAtTheTimeOut)
{
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("600")}, -1, 200ms);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);
}

TEST(StackSampler, WritesSnapshotsOfEveryThread)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hang-test.txt"));
    std::atomic<bool> stop = false;
    std::thread helper([&] {
        pthread_setname_np(pthread_self(), "sampled-helper");
        while (!stop)
            std::this_thread::sleep_for(1ms);
    });
    const bool ok = sampleOwnStacks(path, 200ms);
    stop = true;
    helper.join();

    ASSERT_TRUE(ok);
    const QString text = readText(path);
    EXPECT_EQ(text.count(QStringLiteral("=== 快照 ")), 3);
    // The main thread's id is the process id.
    EXPECT_EQ(text.count(QStringLiteral("TID %1:").arg(getpid())), 3) << text.toStdString();
    EXPECT_GE(text.count(QStringLiteral("TID ")), 6); // the helper thread too
}

TEST(ProcessCpu, ProcessesAreRankedByRecentCpuUse)
{
    std::atomic<bool> stop = false;
    std::thread spinner([&] {
        volatile unsigned long n = 0;
        while (!stop)
            n = n + 1;
    });
    // Every process, so that other busy programs on the machine cannot push ours out.
    const QString all = busiestProcesses(100000, 1000ms);
    const QString top3 = busiestProcesses(3, 50ms);
    stop = true;
    spinner.join();

    EXPECT_EQ(top3.split(QStringLiteral("，")).size(), 3) << top3.toStdString();
    const QStringList entries = all.split(QStringLiteral("，"));
    ASSERT_GT(entries.size(), 3);
    const QRegularExpression entry(QStringLiteral("^(\\d+\\.\\d) (.+)$"));
    double previous = 1e9;
    double ours = -1;
    for (const QString &e : entries) {
        const auto match = entry.match(e);
        ASSERT_TRUE(match.hasMatch()) << e.toStdString();
        const double percent = match.captured(1).toDouble();
        EXPECT_LE(percent, previous) << all.toStdString(); // highest first
        previous = percent;
        if (match.captured(2) == QFileInfo(QCoreApplication::applicationFilePath()).fileName())
            ours = percent;
    }
    // The spinning thread keeps this process busy; how busy depends on what else the machine
    // runs (a loaded CI machine may give it a small share), so only ask that it was seen.
    EXPECT_GT(ours, 0.0) << all.toStdString();
}

namespace {

// A watchdog of the default timing that logs into `log` and samples into `folder`.
class HangWatchdogTest : public ::testing::Test {
protected:
    HangWatchdog::Options options()
    {
        HangWatchdog::Options options;
        options.folder = folder.path();
        options.log = log.sink();
        return options;
    }

    QTemporaryDir folder;
    LogCapture log;
};

} // namespace

TEST_F(HangWatchdogTest, BlockedMainThreadIsLoggedAndSampled)
{
    HangWatchdog::Options options = this->options();
    options.busiestProcesses = [] { return QStringLiteral("99.0 busy，1.0 other"); };
    options.sample = [](const QString &path) { sampleOwnStacks(path); };
    HangWatchdog watchdog(options);
    watchdog.start();

    // One second: one hang, sampled while the main thread already runs again.
    QThread::msleep(1000);
    EXPECT_TRUE(waitUntil([&] { return log.lines().size() >= 3; }, 15000));
    QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    // Its end, with its whole length, comes while the sample is taken or after it.
    const qsizetype end = lines.indexOf(QRegularExpression(QStringLiteral("主线程恢复了.*")));
    ASSERT_GE(end, 1) << lines.join('\n').toStdString();
    expectWhole(lines.takeAt(end), 1000);
    const auto hang = QRegularExpression(
                          QStringLiteral("^主线程卡住 (\\d+)ms，抓调用栈 (hang-\\d\\d-\\d\\d_"
                                         "\\d{6}\\.\\d{3}\\.txt)；CPU 最高：99.0 busy，1.0 other$"))
                          .match(lines[0]);
    ASSERT_TRUE(hang.hasMatch()) << lines[0].toStdString();
    EXPECT_GE(hang.captured(1).toInt(), 400); // more than 0.4 s, truncated to ms
    EXPECT_LT(hang.captured(1).toInt(), 1100);
    EXPECT_EQ(lines[1], QStringLiteral("调用栈已保存，主线程已恢复"));
    const QString sample = readText(folder.filePath(hang.captured(2)));
    EXPECT_TRUE(sample.contains(QStringLiteral("TID %1:").arg(getpid()))) << sample.toStdString();
}

TEST_F(HangWatchdogTest, LongHangIsReportedAsStillBlocked)
{
    HangWatchdog::Options options = this->options();
    // A sampler that ends while the main thread is still blocked.
    options.sample = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    };
    HangWatchdog watchdog(options);
    watchdog.start();

    QThread::msleep(1500);
    EXPECT_TRUE(waitUntil([&] { return log.lines().size() >= 3; }));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("；CPU 最高："))) << lines[0].toStdString();
    const auto still =
        QRegularExpression(QStringLiteral("^调用栈已保存，主线程还卡着（(\\d+)ms）$"))
            .match(lines[1]);
    ASSERT_TRUE(still.hasMatch()) << lines[1].toStdString();
    EXPECT_GT(still.captured(1).toInt(), 800); // detected after 400 ms, asked again for 400 ms
    // And once it is over, how long it lasted in all.
    expectWhole(lines[2], 1500);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

// However the hangs fall against the sample spacing, each is told whole once it ends: one
// sampled, one within the spacing (no sample, noticed all the same), and one that begins
// and ends while the first one's sample is still being taken.
TEST_F(HangWatchdogTest, EveryHangIsLoggedWholeWhenItEndsWhateverTheSamples)
{
    HangWatchdog::Options options = this->options();
    std::atomic<bool> sampling = false;
    std::atomic<bool> release = false;
    // A sampler that takes as long as the test wants.
    options.sample = [&](const QString &path) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        sampling = true;
        while (!release)
            QThread::msleep(5);
    };
    HangWatchdog watchdog(options);
    watchdog.start();

    QThread::msleep(1000); // sampled
    ASSERT_TRUE(waitUntil([&] { return sampling.load(); }));
    QCoreApplication::processEvents();
    QThread::msleep(900); // begins and ends while the sample is taken
    ASSERT_TRUE(waitUntil([&] { return log.lines().size() >= 3; }));
    release = true;
    ASSERT_TRUE(waitUntil([&] { return log.lines().size() >= 4; }));
    QCoreApplication::processEvents();
    QThread::msleep(1000); // within the spacing: no sample
    ASSERT_TRUE(waitUntil([&] { return log.lines().size() >= 6; }));
    QThread::msleep(300); // (room for a line too many)
    QCoreApplication::processEvents();

    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("主线程卡住 "))) << lines[0].toStdString();
    expectWhole(lines[1], 1000);
    expectWhole(lines[2], 900);
    EXPECT_EQ(lines[3], QStringLiteral("调用栈已保存，主线程已恢复"));
    const auto unsampled =
        QRegularExpression(QStringLiteral("^主线程卡住 (\\d+)ms（20 秒内抓过调用栈，这次不抓）$"))
            .match(lines[4]);
    ASSERT_TRUE(unsampled.hasMatch()) << lines[4].toStdString();
    EXPECT_GE(unsampled.captured(1).toInt(), 400);
    expectWhole(lines[5], 1000);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

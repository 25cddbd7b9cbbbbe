#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using vistrel::test::waitUntil;

namespace {

// ctest names the program; run by hand, the test takes the one built next to it.
QString programPath()
{
    const QString fromCtest = qEnvironmentVariable("VISTREL_BINARY");
    return fromCtest.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/vistrel")
                               : fromCtest;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The program, started with a home and XDG folders of its own.
class RunningProgram {
public:
    RunningProgram()
    {
        const QString root = home_.path();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        process_.setProcessEnvironment(env);
        process_.setProgram(programPath());
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
    }
    ~RunningProgram()
    {
        ::kill(pid(), SIGCONT);
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    bool started() { return process_.waitForStarted(10000); }
    pid_t pid() const { return pid_t(process_.processId()); }
    QString logFolder() const { return home_.path() + QStringLiteral("/state/Vistrel/Logs"); }
    QString log() const { return readText(logFolder() + QStringLiteral("/perf.log")); }

private:
    QTemporaryDir home_;
    QProcess process_;
};

} // namespace

TEST(HangEndToEnd, StoppedProcessWritesAHangLineAndASample)
{
    ASSERT_TRUE(QFile::exists(programPath())) << programPath().toStdString();
    RunningProgram program;
    ASSERT_TRUE(program.started());
    // Start-up is over once it says so; the watchdog runs from early in it.
    ASSERT_TRUE(
        waitUntil([&] { return program.log().contains(QStringLiteral("启动完成")); }, 20000))
        << program.log().toStdString();

    // Freeze the whole process for a second, well past the watchdog's 0.4 s.
    ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
    QThread::msleep(1000); // how long the program is frozen, not a wait for a result
    ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);

    ASSERT_TRUE(
        waitUntil([&] { return program.log().contains(QStringLiteral("调用栈已保存")); }, 30000))
        << program.log().toStdString();
    const QString log = program.log();
    EXPECT_TRUE(log.contains(QStringLiteral("主线程卡住 "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("调用栈已保存，主线程已恢复"))) << log.toStdString();

    const QStringList samples =
        QDir(program.logFolder()).entryList({QStringLiteral("hang-*.txt")}, QDir::Files);
    ASSERT_EQ(samples.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("抓调用栈 ") + samples[0])) << log.toStdString();
    const QString sample = readText(program.logFolder() + QLatin1Char('/') + samples[0]);
    EXPECT_TRUE(sample.contains(QStringLiteral("TID %1:").arg(program.pid())))
        << sample.toStdString();
}

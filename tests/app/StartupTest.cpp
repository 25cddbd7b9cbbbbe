/*
 * Runs the real program, found through VISTREL_BINARY, as a child process and judges it from
 * outside by its log, its error output and its exit. Each case gives it a temporary home, so the
 * log folder lies under state/Vistrel/Logs there. Both cases wait for a sign that startup got far
 * enough, then end the program with SIGTERM.
 */
#include "core/PerfMonitor.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace Qt::StringLiterals;

namespace {

// Gives an empty string for a missing file and also for a line without its newline, so a caller
// that polls never takes a half-written line for the whole one.
QString firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const qsizetype end = text.indexOf('\n');
    return end < 0 ? QString() : QString::fromUtf8(text.left(end));
}

// Starts from the test's own environment, so the child reaches the same X server. The XDG
// variables are replaced along with HOME because, where set, they take precedence over it.
QProcessEnvironment homeEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_STATE_HOME"_s, home.filePath(u"state"_s));
    env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    return env;
}

void endWithSigterm(QProcess &app)
{
    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate(); // SIGTERM
    EXPECT_TRUE(test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 30000));
    // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows that
    // the program caught the signal and left by itself.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
}

} // namespace

// The program as a user starts it: resident without a window, logging its start, ending
// cleanly on SIGTERM.
TEST(Startup, StaysResidentAfterTheStartLineAndEndsCleanlyOnSigterm)
{
    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(homeEnvironment(home));
    app.setProgram(qEnvironmentVariable("VISTREL_BINARY"));
    app.start();
    ASSERT_TRUE(app.waitForStarted()) << app.errorString().toStdString();

    const QString log = home.filePath(u"state/Vistrel/Logs/perf.log"_s);
    EXPECT_TRUE(test::waitUntil([&] { return !firstLine(log).isEmpty(); }, 30000))
        << app.readAllStandardError().toStdString();
    const QString line = firstLine(log);
    // The single group captures all that follows the fixed words, which is compared below with the
    // version, a space and the displays.
    const auto match =
        QRegularExpression(u"^\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[空闲\\] 启动 (.*)$"_s)
            .match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    // The program sees the same displays as this test on the same X server.
    const QString displays = PerfMonitor::displaysDescription();
    EXPECT_FALSE(displays.isEmpty());
    EXPECT_EQ(match.captured(1).toStdString(),
              (QStringLiteral(VISTREL_VERSION) + u' ' + displays).toStdString());

    endWithSigterm(app);
}

// A link where the log folder should be points at a folder of the user's: the program says so
// and writes, moves and changes nothing there.
TEST(Startup, ALinkWhereTheLogFolderShouldBeIsLeftAsItIs)
{
    QTemporaryDir home;
    const QString mine = home.filePath(u"mine"_s);
    ASSERT_TRUE(QDir().mkpath(mine));
    // Mode 755 is set explicitly, so the umask has no say and a program that narrowed the folder
    // to its owner would be noticed.
    ASSERT_TRUE(QFile::setPermissions(mine, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther));
    // Each file is closed, and so flushed, at the end of its pass, before the program starts.
    for (const QString &name : {u"perf.log"_s, u"hang-01.txt"_s}) {
        QFile file(mine + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own\n");
    }
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"state/Vistrel"_s)));
    // The first argument is the target, the second the link. Its parent folder has to exist
    // already, and Logs itself must not.
    ASSERT_TRUE(QFile::link(mine, home.filePath(u"state/Vistrel/Logs"_s)));
    const QFileDevice::Permissions before = QFileInfo(mine).permissions();

    QProcess app;
    app.setProcessEnvironment(homeEnvironment(home));
    app.setProgram(qEnvironmentVariable("VISTREL_BINARY"));
    app.start();
    ASSERT_TRUE(app.waitForStarted()) << app.errorString().toStdString();
    QByteArray said;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Each read returns only what came since the last one, so the pieces are joined in
            // case the message arrives split.
            said += app.readAllStandardError();
            return said.contains("state/Vistrel/Logs is not a folder of this user");
        },
        30000))
        << said.toStdString();
    // Ending the program first means the checks below also cover anything it does while shutting
    // down.
    endWithSigterm(app);

    EXPECT_EQ(QFileInfo(mine).permissions(), before);
    // Hidden entries are listed too, so a leftover temporary file would show. The expected names
    // are in the sorted order entryList returns.
    EXPECT_EQ(QDir(mine).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"hang-01.txt"_s, u"perf.log"_s}));
    QFile log(mine + u"/perf.log"_s);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("the user's own\n"));
}

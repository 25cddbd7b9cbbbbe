#include "platform/Relaunch.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vistrel;
using vistrel::test::waitUntil;

namespace {

// A shell script standing in for the program.
void writeScript(const QString &path, const QByteArray &body)
{
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
}

} // namespace

// The relaunch shell runs the program at its path as it stands: quotes, "$", back quotes and
// blanks in the path are never read as shell syntax.
TEST(Relaunch, StartsTheProgramAtItsPathLiterally)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("My \"Apps\" $(touch pwned) `x`; 'y'"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/vis trel$1");
    const QString marker = root.filePath(QStringLiteral("started"));
    writeScript(program, "echo \"$0\" > \"$(dirname \"$0\")/../started\"\n");

    // A process that has already ended, so the shell does not wait for it.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 gonePid = ended.processId() > 0 ? ended.processId() : 999999;

    ASSERT_EQ(startRelaunch(program, gonePid), QString());
    // The file appears before the script has written into it: wait for the whole line.
    QString written;
    EXPECT_TRUE(waitUntil(
        [&] {
            QFile started(marker);
            if (!started.open(QIODevice::ReadOnly))
                return false;
            written = QString::fromUtf8(started.readAll());
            return written == program + QLatin1Char('\n');
        },
        20000))
        << "the program wrote: " << written.toStdString();
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));

    // The path is an argument of its own, never part of the command text.
    const QStringList arguments = relaunchArguments(program, 42);
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments[0], QStringLiteral("-c"));
    EXPECT_FALSE(arguments[1].contains(program));
    EXPECT_EQ(arguments[2], program);
    EXPECT_EQ(arguments[3], QStringLiteral("42"));
}

TEST(Relaunch, WaitsUntilTheOldProcessHasEnded)
{
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("program"));
    const QString marker = root.filePath(QStringLiteral("started"));
    writeScript(program, "touch \"$(dirname \"$0\")/started\"\n");
    QProcess old;
    old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(old.waitForStarted());

    ASSERT_EQ(startRelaunch(program, old.processId()), QString());
    // Well past the one-second pause, the old process still runs: nothing started yet.
    EXPECT_FALSE(waitUntil([&] { return QFile::exists(marker); }, 2500));
    old.kill();
    ASSERT_TRUE(old.waitForFinished());
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 20000));
}

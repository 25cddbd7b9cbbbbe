#include "platform/AudioCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

using test::testRoot;
using test::waitUntil;

// A sound server without any output: what the desktop plays cannot be recorded there, and
// opening it says why instead of recording silence.
TEST(AudioCapture, SystemAudioOfAServerWithoutOutputsIsRefusedWithTheReason)
{
    // The server gets a bus of its own: on the session's bus the name the first server holds
    // makes a second one quit at once.
    const QDir root(testRoot());
    const QString bus = root.filePath(QStringLiteral("no-sink.bus"));
    const QString socket = root.filePath(QStringLiteral("no-sink.sock"));
    QProcess dbus;
    dbus.setStandardOutputFile(QProcess::nullDevice());
    dbus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--address=unix:path=") + bus});
    QProcess pulse;
    struct Stop {
        QProcess *process;
        ~Stop()
        {
            process->kill();
            process->waitForFinished();
        }
    } stopBus{&dbus}, stopPulse{&pulse};
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(bus); }, 10000));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + bus);
    pulse.setProcessEnvironment(environment);
    pulse.setProcessChannelMode(QProcess::MergedChannels);
    pulse.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--disallow-module-loading"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket)});
    // The socket exists a moment before the server may still give up: wait for an answer.
    const auto answers = [&] {
        QProcess info;
        info.setStandardOutputFile(QProcess::nullDevice());
        info.setStandardErrorFile(QProcess::nullDevice());
        info.start(QStringLiteral("pactl"), {QStringLiteral("-s"), QStringLiteral("unix:") + socket,
                                             QStringLiteral("info")});
        return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit &&
               info.exitCode() == 0;
    };
    ASSERT_TRUE(pulse.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return pulse.state() != QProcess::Running || answers(); }, 10000));
    ASSERT_EQ(pulse.state(), QProcess::Running) << pulse.readAll().toStdString();
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("PULSE_SERVER", value); }
    } restore{server};

    QString error;
    EXPECT_EQ(AudioCapture::open(AudioCapture::Source::systemAudio, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace vistrel

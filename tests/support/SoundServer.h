#pragma once

// A sound server of the test's own, beside the session's: one that a test may configure,
// take answers from and end (as a crashed or stopped server ends) without disturbing the
// other tests.

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace vistrel::test {

class SoundServer {
public:
    // `name` keeps its socket and bus apart from other servers; `modules` are loaded at
    // start ("module-null-sink sink_name=x", ...), each with its arguments.
    SoundServer(const QString &name, const QStringList &modules, bool allowModuleLoading = true)
    {
        // The server gets a bus of its own: on the session's bus the name the first server
        // holds makes a second one quit at once.
        const QDir root(testRoot());
        const QString bus = root.filePath(name + QStringLiteral(".bus"));
        socket_ = root.filePath(name + QStringLiteral(".sock"));
        QFile::remove(bus);
        QFile::remove(socket_);
        dbus_.setStandardOutputFile(QProcess::nullDevice());
        dbus_.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--address=unix:path=") + bus});
        if (!waitUntil([&] { return QFileInfo::exists(bus); }, 10000))
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + bus);
        pulse_.setProcessEnvironment(environment);
        pulse_.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                              QStringLiteral("--exit-idle-time=-1"),
                              QStringLiteral("--use-pid-file=no")};
        if (!allowModuleLoading)
            arguments << QStringLiteral("--disallow-module-loading");
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1")
                         .arg(socket_);
        for (const QString &module : modules)
            arguments << QStringLiteral("-L") << module;
        pulse_.start(QStringLiteral("pulseaudio"), arguments);
        if (!pulse_.waitForStarted())
            return;
        // The socket exists a moment before the server may still give up: wait for an
        // answer.
        waitUntil([&] { return pulse_.state() != QProcess::Running || answers(); }, 10000);
    }

    ~SoundServer()
    {
        kill();
        dbus_.kill();
        dbus_.waitForFinished();
    }

    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    bool running() const { return pulse_.state() == QProcess::Running; }
    QString log() { return QString::fromLocal8Bit(pulse_.readAll()); }
    // The address for PULSE_SERVER.
    QByteArray address() const { return "unix:" + socket_.toUtf8(); }

    // pactl against this server; whether it succeeded.
    bool pactl(const QStringList &arguments)
    {
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.setStandardErrorFile(QProcess::nullDevice());
        tool.start(QStringLiteral("pactl"),
                   QStringList{QStringLiteral("-s"), QString::fromUtf8(address())} + arguments);
        return waitUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000) &&
               tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // Ends the server at once, as a crash does.
    void kill()
    {
        if (pulse_.state() == QProcess::NotRunning)
            return;
        pulse_.kill();
        pulse_.waitForFinished();
    }

private:
    bool answers() { return pactl({QStringLiteral("info")}); }

    QString socket_;
    QProcess dbus_;
    QProcess pulse_;
};

// Points the sound-server address of this process at another server until the end of the
// scope.
class UseSoundServer {
public:
    explicit UseSoundServer(const QByteArray &address) : previous_(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", address);
    }
    ~UseSoundServer() { restore(); }
    UseSoundServer(const UseSoundServer &) = delete;
    UseSoundServer &operator=(const UseSoundServer &) = delete;
    void restore() { qputenv("PULSE_SERVER", previous_); }

private:
    QByteArray previous_;
};

} // namespace vistrel::test

#include "app/InstanceChannel.h"

#include "core/Prefs.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace vistrel {

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent), base_(basePath()) {}

InstanceChannel::InstanceChannel(const QString &base, QObject *parent)
    : QObject(parent), base_(base)
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::basePath(const QString &runtimeDir, const QString &display,
                                  const QString &prefsFile)
{
    if (runtimeDir.isEmpty())
        return {};
    // One instance per display and preferences file: the same user may run one per X
    // session, and a program with other preferences is another program.
    const QByteArray key = display.toUtf8() + '\n' + QDir::cleanPath(prefsFile).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QDir(runtimeDir)
        .filePath(QStringLiteral("vistrel-") + QString::fromLatin1(hash.left(16)));
}

QString InstanceChannel::basePath()
{
    // Qt checks that the folder belongs to the user and is private (0700), and makes one
    // under /tmp when XDG_RUNTIME_DIR is not set.
    return basePath(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                    qEnvironmentVariable("DISPLAY"), PrefStore::defaultFilePath());
}

bool InstanceChannel::claim()
{
    if (base_.isEmpty()) {
        qWarning("Vistrel: no private runtime folder; not checking for a running instance");
        return true;
    }
    lock_ = std::make_unique<QLockFile>(base_ + QStringLiteral(".lock"));
    // Held for the life of the process: only a lock whose process has died is stale.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    listen();
    // The server closes for good when accepting a connection fails once (no file
    // descriptor left, for one), and the socket file can be removed from outside: check
    // now and then, and listen again.
    auto *watch = new QTimer(this);
    watch->setInterval(listenCheckMs);
    connect(watch, &QTimer::timeout, this, [this] {
        const QString socketPath = base_ + QStringLiteral(".sock");
        if (!server_ || !server_->isListening() || !QFileInfo::exists(socketPath))
            listen();
    });
    watch->start();
    return true;
}

bool InstanceChannel::listen()
{
    const QString socketPath = base_ + QStringLiteral(".sock");
    if (server_) {
        server_->close();
        server_->deleteLater();
    }
    // A socket left behind by a process that died cannot be listened on again.
    QLocalServer::removeServer(socketPath);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        // Runs anyway; a later start cannot reach it until listening works again.
        if (!listenFailed_)
            qWarning("Vistrel: cannot listen on %s: %s", qPrintable(socketPath),
                     qPrintable(server_->errorString()));
        listenFailed_ = true;
        return false;
    }
    listenFailed_ = false;
    QLocalServer *server = server_;
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *socket = server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void InstanceChannel::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never finishes its line is dropped.
    QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maxRequest)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(maxRequest + 1);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        const QString request = QString::fromUtf8(line.chopped(1)).trimmed();
        const QByteArray answer = handler_ ? handler_(request) : QByteArray();
        socket->write(answer);
        socket->flush();
        socket->disconnectFromServer(); // after the answer has been written
    });
}

void InstanceChannel::send(const QByteArray &request,
                           std::function<void(std::optional<QByteArray>)> done, int timeoutMs)
{
    if (base_.isEmpty()) {
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
        return;
    }
    const QString socketPath = base_ + QStringLiteral(".sock");
    auto *socket = new QLocalSocket(this);
    auto answer = std::make_shared<QByteArray>();
    auto finished = std::make_shared<bool>(false);
    // Always later, from the event loop: an error can be reported inside connectToServer(),
    // before the caller has even entered its event loop.
    auto finish = [this, socket, done, finished](std::optional<QByteArray> result) {
        if (*finished)
            return;
        *finished = true;
        socket->deleteLater();
        QTimer::singleShot(0, this, [done, result = std::move(result)] { done(result); });
    };
    const QDeadlineTimer deadline(timeoutMs);
    auto tryConnect = std::make_shared<std::function<void()>>();
    *tryConnect = [socket, socketPath] { socket->connectToServer(socketPath); };

    connect(socket, &QLocalSocket::connected, socket,
            [socket, request] { socket->write(request + '\n'); });
    connect(socket, &QLocalSocket::readyRead, socket,
            [socket, answer] { answer->append(socket->readAll()); });
    connect(socket, &QLocalSocket::disconnected, socket, [socket, answer, finish] {
        answer->append(socket->readAll());
        finish(*answer);
    });
    connect(socket, &QLocalSocket::errorOccurred, socket,
            [socket, finish, deadline, tryConnect](QLocalSocket::LocalSocketError error) {
                if (error == QLocalSocket::PeerClosedError)
                    return; // disconnected() follows with the answer
                const bool notListening = error == QLocalSocket::ServerNotFoundError ||
                                          error == QLocalSocket::ConnectionRefusedError;
                if (!notListening || deadline.hasExpired()) {
                    finish(std::nullopt);
                    return;
                }
                // Not listening yet: the other instance may still be starting. (The socket
                // reports the error before it is unconnected again, so connect later.)
                QTimer::singleShot(100, socket, *tryConnect);
            });
    QTimer::singleShot(timeoutMs, socket, [finish] { finish(std::nullopt); });
    (*tryConnect)();
}

} // namespace vistrel

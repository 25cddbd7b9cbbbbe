#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace vistrel {

// Keeps one running Vistrel per user, display and preferences file, and carries requests
// from a later start to it. The first start takes a lock file and listens on a local socket,
// both in the user's private runtime folder; a later start finds the lock held and sends one
// request line (the running program shows its settings window, as reopening it does).
// Main thread; nothing blocks: connecting, sending and answering run on the event loop.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // Answers one request line; the answer is sent back before the connection closes.
    using Handler = std::function<QByteArray(const QString &request)>;

    // The channel of this process (basePath()).
    explicit InstanceChannel(QObject *parent = nullptr);
    // A channel to the instance at another base path (see basePath()), for sending.
    explicit InstanceChannel(const QString &base, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The folder and the name stem of the lock and the socket for this display and this
    // preferences file ("<runtime folder>/vistrel-<hash>"); empty when the user has no
    // private runtime folder.
    static QString basePath();
    static QString basePath(const QString &runtimeDir, const QString &display,
                            const QString &prefsFile);

    // Tries to become the running instance. True: this process holds the lock and answers
    // requests through the handler. False: another instance runs (or the lock cannot be had).
    // Without a private runtime folder every start runs on its own and this returns true.
    bool claim();
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // Sends one request to the running instance, retrying the connection until the time-out
    // (the other instance may still be starting). done gets the answer, or nothing when no
    // instance answered in time; it always runs later from the event loop, never inside
    // send().
    void send(const QByteArray &request, std::function<void(std::optional<QByteArray>)> done,
              int timeoutMs = 3000);

    // The longest request line accepted; a longer one closes the connection.
    static constexpr qsizetype maxRequest = 4096;

    // How often the running instance checks that it still listens.
    static constexpr int listenCheckMs = 2000;

private:
    bool listen();
    void serve(QLocalSocket *socket);

    QString base_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
    bool listenFailed_ = false;
    Handler handler_;
};

} // namespace vistrel

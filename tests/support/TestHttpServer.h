#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

namespace vistrel::test {

// A small HTTP/1.1 server on 127.0.0.1 for the tests of network clients. It records every
// request (method, path, headers, body) and answers each with what the test's handler
// returns, or without a handler with the next queued reply (404 when none is left); every
// answer closes its connection.
class TestHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Send no answer until the client gives up (tests of cancellation).
        bool hold = false;
        // Announce this length instead of the body's, and send the body anyway.
        std::optional<qint64> declaredLength;
        // Send the body without a length, ended by closing the connection.
        bool untilClose = false;
        // After the body, send more bytes without end (as fast as the client takes them),
        // until the client closes the connection.
        bool endless = false;
        // Send one byte of the body every this many milliseconds, then spaces, without end.
        int trickleMs = 0;
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit TestHttpServer(Handler handler = {});
    ~TestHttpServer() override;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void enqueue(const Reply &reply) { queued_.append(reply); }
    // "http://127.0.0.1:<port>".
    QString base() const;
    quint16 port() const { return server_.serverPort(); }

    const QList<Request> &requests() const { return requests_; }
    qsizetype openHeldConnections() const;
    // The bytes of endless and trickling bodies sent so far.
    qint64 streamedBytes() const { return streamed_; }

    static Reply json(const QByteArray &body, int status = 200);

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void stream(QTcpSocket *socket, const Reply &reply);

    QTcpServer server_;
    Handler handler_;
    QList<Reply> queued_;
    QList<Request> requests_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QList<QPointer<QTcpSocket>> held_;
    qint64 streamed_ = 0;
};

} // namespace vistrel::test

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <deque>

class QTcpSocket;

namespace vistrel::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests of network clients. It answers requests in
// the order they arrive with the replies queued by the test (404 with an empty body when the
// queue is empty), closing the connection after each, and keeps every request it received.
// It runs on the thread that created it, so the test's waitUntil() drives it.
class LocalHttpServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool hang = false; // read the request but never answer
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString baseURL() const;

    void enqueue(const Reply &reply) { replies_.push_back(reply); }
    // Shorthand: a JSON body with the given status.
    void enqueueJson(int status, const QByteArray &json) { enqueue({status, json}); }

    const QList<Request> &requests() const { return requests_; }

private:
    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket);

    QTcpServer server_;
    std::deque<Reply> replies_;
    QList<Request> requests_;
    QHash<QTcpSocket *, QByteArray> buffers_;
};

} // namespace vistrel::test

/*
 * Accepts connections on a local port, gathers the bytes of each socket until one whole request is
 * there, records it and writes back the chosen reply. Control runs from onConnection() to
 * onReadable(), and from there to stream() for bodies that have no end. It is all driven by
 * signals, so the event loop of the server's thread must run while a client waits for its answer.
 */
#include "support/TestHttpServer.h"

#include <QHostAddress>
#include <QTimer>

#include <memory>

namespace vistrel::test {

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler))
{
    // No port is given, so the system picks a free one and servers in parallel tests don't
    // collide; base() and port() read it back.
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
}

TestHttpServer::~TestHttpServer()
{
    // The sockets would otherwise report their end to this half-destroyed server.
    for (QTcpSocket *socket : server_.findChildren<QTcpSocket *>()) {
        socket->disconnect();
        delete socket;
    }
}

QString TestHttpServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

qsizetype TestHttpServer::openHeldConnections() const
{
    qsizetype open = 0;
    for (const QPointer<QTcpSocket> &socket : held_) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

TestHttpServer::Reply TestHttpServer::json(const QByteArray &body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return reply;
}

void TestHttpServer::onConnection()
{
    // One newConnection signal may stand for several waiting clients, so the queue is drained.
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadable(QTcpSocket *socket)
{
    // A request may arrive in pieces: each call appends to the socket's buffer and returns until
    // the header block and then the body are whole.
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    // value() gives an empty string for a missing part, so a malformed request line doesn't crash
    // the test.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // Without the header this is 0, and the request is complete at the blank line. With headerEnd
    // 40 and length 5, 49 bytes are needed.
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    requests_.append(request);

    // A handler takes precedence, and queued replies stay untouched while one is set.
    const Reply reply = handler_             ? handler_(request)
                        : !queued_.isEmpty() ? queued_.takeFirst()
                                             : Reply{404};
    if (reply.hold) {
        held_.append(socket);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Test\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // A body with no known end gets no length; otherwise declaredLength wins over the real size.
    if (!reply.untilClose && !reply.endless && !reply.trickleMs)
        head += "Content-Length: " +
                QByteArray::number(reply.declaredLength.value_or(reply.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (reply.endless || reply.trickleMs) {
        stream(socket, reply);
        return;
    }
    socket->write(reply.body);
    // Closes only after the pending bytes have been written.
    socket->disconnectFromHost();
}

void TestHttpServer::stream(QTcpSocket *socket, const Reply &reply)
{
    if (reply.trickleMs) {
        // The timer is the socket's child, so the trickle ends when the socket is deleted.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, body = reply.body, sent] {
            socket->write(*sent < body.size() ? body.mid((*sent)++, 1) : QByteArray(" "));
            ++streamed_;
        });
        timer->start(reply.trickleMs);
        return;
    }
    // Keeps a few chunks in flight: the next goes out as soon as one has left.
    static const QByteArray chunk(64 * 1024, ' ');
    socket->write(reply.body);
    streamed_ += reply.body.size();
    auto more = [this, socket] {
        // Caps the unsent bytes at about 256 KiB, so a slow client doesn't make the buffer grow
        // without bound.
        while (socket->bytesToWrite() < 4 * chunk.size()) {
            socket->write(chunk);
            streamed_ += chunk.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

} // namespace vistrel::test

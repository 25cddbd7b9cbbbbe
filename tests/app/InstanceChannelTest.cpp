/*
 * Exercises the channel through which a later start of the program hands its request to the
 * running instance. Most cases build channels on one base path in a temporary folder: one claims
 * it and installs a handler, another sends without holding the claim. Replies come back through a
 * callback, which ask() turns into a plain return value. The remaining cases cover a request with
 * no listener, one that is too long, and a server that has stopped accepting.
 */
#include "app/InstanceChannel.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/resource.h>
#include <unistd.h>

using namespace vistrel;

namespace {

// Sends one request and waits for its answer.
std::optional<QByteArray> ask(InstanceChannel &channel, const QByteArray &request,
                              int timeoutMs = 5000)
{
    bool done = false;
    std::optional<QByteArray> answer;
    channel.send(
        request,
        [&](std::optional<QByteArray> reply) {
            answer = std::move(reply);
            done = true;
        },
        timeoutMs);
    // Waits 5 s longer than the channel's own time-out, so that a request that gives up still
    // delivers its empty answer here instead of failing this check.
    EXPECT_TRUE(test::waitUntil([&] { return done; }, timeoutMs + 5000));
    return answer;
}

} // namespace

TEST(InstanceChannel, OneInstancePerDisplayAndPreferencesFile)
{
    const QString base =
        InstanceChannel::basePath(QStringLiteral("/run/user/1000"), QStringLiteral(":0"),
                                  QStringLiteral("/home/a/.config/Vistrel/prefs.json"));
    EXPECT_TRUE(base.startsWith(QLatin1String("/run/user/1000/vistrel-")));
    // The doubled slash names the same file, so the path has to be normalised before it goes into
    // the base; otherwise two instances could run on one preferences file.
    EXPECT_EQ(base,
              InstanceChannel::basePath(QStringLiteral("/run/user/1000"), QStringLiteral(":0"),
                                        QStringLiteral("/home/a/.config//Vistrel/prefs.json")));
    EXPECT_NE(base,
              InstanceChannel::basePath(QStringLiteral("/run/user/1000"), QStringLiteral(":1"),
                                        QStringLiteral("/home/a/.config/Vistrel/prefs.json")));
    EXPECT_NE(base,
              InstanceChannel::basePath(QStringLiteral("/run/user/1000"), QStringLiteral(":0"),
                                        QStringLiteral("/tmp/other/Vistrel/prefs.json")));
    // Without a runtime folder there is no place for the socket, and the empty result tells the
    // caller so.
    EXPECT_TRUE(
        InstanceChannel::basePath(QString(), QStringLiteral(":0"), QStringLiteral("/p")).isEmpty());
}

TEST(InstanceChannel, LaterStartIsRefusedAndItsRequestReachesTheRunningOne)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("vistrel-test"));
    InstanceChannel running(base);
    ASSERT_TRUE(running.claim());
    QStringList received;
    running.setHandler([&](const QString &request) {
        received << request;
        return QByteArray("answer to ") + request.toUtf8() + '\n';
    });

    InstanceChannel later(base);
    EXPECT_FALSE(later.claim());
    EXPECT_EQ(ask(later, "settings"), QByteArray("answer to settings\n"));
    // The surrounding spaces are gone by the time the handler sees the request, as the received
    // list below confirms.
    EXPECT_EQ(ask(later, "  menu  "), QByteArray("answer to menu\n"));
    EXPECT_EQ(received, QStringList({"settings", "menu"}));
}

TEST(InstanceChannel, OverlongRequestIsDroppedAndTheNextOneStillServed)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("vistrel-test"));
    InstanceChannel running(base);
    ASSERT_TRUE(running.claim());
    int handled = 0;
    running.setHandler([&](const QString &) {
        ++handled;
        return QByteArray("ok\n");
    });

    QLocalSocket flood;
    flood.connectToServer(base + QStringLiteral(".sock"));
    ASSERT_TRUE(test::waitUntil([&] { return flood.state() == QLocalSocket::ConnectedState; }));
    // Written through a bare socket to bypass send(). At four times maxRequest, the limit is
    // passed well before the data ends.
    flood.write(QByteArray(InstanceChannel::maxRequest * 4, 'x'));
    EXPECT_TRUE(test::waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }))
        << "the running instance hangs up on a request that never ends";
    // The handler must not be given a cut-off part of the long request either.
    EXPECT_EQ(handled, 0);

    InstanceChannel later(base);
    EXPECT_EQ(ask(later, "settings"), QByteArray("ok\n"));
}

TEST(InstanceChannel, RequestWithNobodyListeningGivesUpAfterTheTimeOut)
{
    QTemporaryDir dir;
    InstanceChannel lonely(dir.filePath(QStringLiteral("vistrel-test")));
    EXPECT_EQ(ask(lonely, "settings", 400), std::nullopt);
}

TEST(InstanceChannel, EndedInstanceLeavesTheWayFree)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("vistrel-test"));
    {
        // The inner scope destroys the first channel, which has to give up its claim before the
        // second one asks for it.
        InstanceChannel first(base);
        ASSERT_TRUE(first.claim());
    }
    InstanceChannel second(base);
    EXPECT_TRUE(second.claim());
    second.setHandler([](const QString &) { return QByteArray("second\n"); });
    InstanceChannel third(base);
    // Getting this text back shows that the new holder really serves the same socket path, not
    // merely that its claim succeeded.
    EXPECT_EQ(ask(third, "settings"), QByteArray("second\n"));
}

// A caller that acts on the answer before its event loop runs (a second start that exits)
// must get it from the event loop, never from inside send().
TEST(InstanceChannel, TheAnswerAlwaysComesFromTheEventLoop)
{
    QTemporaryDir dir;
    InstanceChannel lonely(dir.filePath(QStringLiteral("vistrel-test")));
    bool done = false;
    lonely.send(
        "settings", [&](std::optional<QByteArray>) { done = true; }, 300);
    // No event loop has run since send() returned, so a callback made inside send() would show up
    // here.
    EXPECT_FALSE(done);
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 5000));
}

// The running instance listens again when its socket file was removed, or when accepting a
// connection failed (which closes the server).
TEST(InstanceChannel, TheRunningInstanceListensAgainAfterItsServerFailed)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("vistrel-test"));
    InstanceChannel running(base);
    ASSERT_TRUE(running.claim());
    running.setHandler([](const QString &) { return QByteArray("here\n"); });
    InstanceChannel later(base);

    // The server's descriptor stays open, but without the file no new client can find it by path.
    ASSERT_TRUE(QFile::remove(base + QStringLiteral(".sock")));
    // The request must outlast the gap until the instance listens again, hence a time-out of three
    // listenCheckMs.
    EXPECT_EQ(ask(later, "settings", 3 * InstanceChannel::listenCheckMs), QByteArray("here\n"));

    // No file descriptor left for the next accepted connection.
    QLocalSocket client;
    // Connects before the limit drops, because the client needs a descriptor of its own. The
    // kernel completes the connection while the server has yet to accept it.
    client.connectToServer(base + QStringLiteral(".sock"));
    ASSERT_TRUE(client.waitForConnected(2000));
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    // dup() returns the lowest unused number, which is closed again at once; every number below it
    // is in use.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit none = old;
    // The soft limit is one above the highest number allowed. If the lowest free one is 23, a
    // limit of 23 permits only 0 to 22, all taken, so accept() fails.
    none.rlim_cur = rlim_t(lowestFree);
    ::setrlimit(RLIMIT_NOFILE, &none);
    // Kept in a variable so that the old limit is back before anything is reported or the next
    // request opens a socket.
    const bool dropped =
        test::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(dropped) << "the accept failed";
    EXPECT_EQ(ask(later, "settings", 3 * InstanceChannel::listenCheckMs), QByteArray("here\n"));
}

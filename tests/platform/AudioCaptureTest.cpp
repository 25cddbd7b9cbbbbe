#include "platform/AudioCapture.h"

#include "support/SoundServer.h"

#include <QDir>
#include <QLocalServer>

#include <future>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// A sound server without any output: what the desktop plays cannot be recorded there, and
// opening it says why instead of recording silence.
TEST(AudioCapture, SystemAudioOfAServerWithoutOutputsIsRefusedWithTheReason)
{
    test::SoundServer server(QStringLiteral("no-sink"), {}, false);
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    test::UseSoundServer use(server.address());

    QString error;
    EXPECT_EQ(AudioCapture::open(AudioCapture::Source::systemAudio, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

// A server that takes the connection and never answers (hung, stopped): opening waits for
// it only until the caller gives up, so that a recording that ends meanwhile is not held up
// by the server's time limit.
TEST(AudioCapture, OpeningAServerThatDoesNotAnswerEndsWhenTheCallerGivesUp)
{
    const QString socket = QDir(test::testRoot()).filePath(QStringLiteral("never-answers.sock"));
    QLocalServer mute;
    QLocalServer::removeServer(socket);
    ASSERT_TRUE(mute.listen(socket));
    test::UseSoundServer use("unix:" + socket.toUtf8());

    std::atomic<bool> cancel{false};
    QString error;
    auto opened = std::async(std::launch::async, [&] {
        return AudioCapture::open(AudioCapture::Source::microphone, &error, &cancel) != nullptr;
    });
    ASSERT_TRUE(test::waitUntil([&] { return mute.hasPendingConnections(); }));
    cancel = true;
    ASSERT_TRUE(test::waitUntil(
        [&] { return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(opened.get());
    // Given up for the caller, not for the server's silence.
    EXPECT_TRUE(error.contains(QStringLiteral("given up"))) << error.toStdString();
}

} // namespace
} // namespace vistrel

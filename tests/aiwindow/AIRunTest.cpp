// The run of the AI window without its widgets, against an image service of the test's own
// on 127.0.0.1: the requests go out one after another, the first failure stops the run and
// decides what it says, cancelling sends nothing more, and an image that cannot be encoded
// sends nothing at all.
#include "aiwindow/AIRun.h"
#include "core/Localization.h"
#include "support/FakeGemini.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vistrel;
using test::TestHttpServer;

namespace {

class AIRunTest : public ::testing::Test {
protected:
    // Each request gets an image of its own colour, or what `special` says for its number
    // (counted from 1).
    void answerWithImages(std::function<std::optional<TestHttpServer::Reply>(int)> special = {})
    {
        server.setHandler([this, special](const TestHttpServer::Request &) {
            const int n = int(server.requests().size());
            if (special) {
                if (std::optional<TestHttpServer::Reply> reply = special(n))
                    return *reply;
            }
            return test::geminiImageReply(test::solidImage(n));
        });
    }

    AIClient::Configuration config() const
    {
        return {AIProvider::gemini, QStringLiteral("test-key"), server.base(),
                QStringLiteral("image-model")};
    }

    static QList<AIPresets::Request> requests(int n)
    {
        return AIPresets::requests(QStringLiteral("换成蓝色背景"), n, false);
    }

    // Starts a run and records what it reports.
    void start(int n)
    {
        QObject::connect(&run, &AIRun::began, [this](qsizetype total) { beganWith = total; });
        QObject::connect(&run, &AIRun::requestStarted, [this](qsizetype index, qsizetype total) {
            progress.append({index, total});
            sentBefore.append(server.requests().size());
        });
        QObject::connect(&run, &AIRun::ended, [this](const AIRunOutcome &ended) {
            outcome = ended;
            runningAtEnd = run.isRunning();
        });
        ASSERT_TRUE(run.start(test::solidImage(0, QSize(120, 80)), requests(n), config()));
        EXPECT_TRUE(run.isRunning());
    }

    bool waitForEnd()
    {
        return test::waitUntil([this] { return outcome.has_value(); }, 20000);
    }

    TestHttpServer server;
    AIRun run;
    std::optional<qsizetype> beganWith;
    QList<std::pair<qsizetype, qsizetype>> progress;
    QList<qsizetype> sentBefore;
    std::optional<AIRunOutcome> outcome;
    bool runningAtEnd = true;
};

} // namespace

TEST_F(AIRunTest, RequestsGoOutOneAfterAnother)
{
    answerWithImages();
    start(3);
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(runningAtEnd);
    EXPECT_EQ(beganWith, 3);
    // Each request goes out only once the reply before it has been read.
    EXPECT_EQ(progress, (QList<std::pair<qsizetype, qsizetype>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(sentBefore, (QList<qsizetype>{0, 1, 2}));
    ASSERT_EQ(outcome->images.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(outcome->images[i].pixel(0, 0), test::solidImage(i + 1).pixel(0, 0)) << i;
    EXPECT_EQ(outcome->made.size(), 3);
    EXPECT_TRUE(outcome->showsResults());
    ASSERT_TRUE(outcome->status());
    EXPECT_EQ(outcome->status()->text, LF(QStringLiteral("已生成 %@ 张"), {QStringLiteral("3")}));
    EXPECT_TRUE(outcome->status()->detail.isEmpty());
    EXPECT_EQ(AIRun::progressText(0, 1), L(QStringLiteral("AI 正在处理…")));
    EXPECT_EQ(AIRun::progressText(1, 3), LF(QStringLiteral("正在生成第 %@ / %@ 张…"),
                                            {QStringLiteral("2"), QStringLiteral("3")}));
}

// What a failure says, by where it happens: after some images (they are kept) or at once.
TEST_F(AIRunTest, TheFirstFailureEndsTheRun)
{
    struct Case {
        const char *what;
        int failing; // the number of the request that fails
        qsizetype kept;
        QString status; // empty: the service's message itself
    };
    const QList<Case> cases{
        {"the second of three", 2, 1,
         LF(QStringLiteral("已生成 %@/%@ 张，后续生成失败"),
            {QStringLiteral("1"), QStringLiteral("3")})},
        {"the first of three", 1, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = server.requests().size();
        answerWithImages([&](int n) -> std::optional<TestHttpServer::Reply> {
            if (n - before == c.failing)
                return test::geminiErrorReply(QStringLiteral("quota exhausted"), 429);
            return std::nullopt;
        });
        outcome.reset();
        start(3);
        ASSERT_TRUE(waitForEnd());
        // Nothing is sent after the failure.
        EXPECT_EQ(server.requests().size() - before, c.failing);
        EXPECT_EQ(outcome->images.size(), c.kept);
        EXPECT_EQ(outcome->showsResults(), c.kept > 0);
        ASSERT_TRUE(outcome->failure);
        ASSERT_TRUE(outcome->status());
        EXPECT_EQ(outcome->status()->text,
                  c.status.isEmpty() ? outcome->failure->message() : c.status);
        EXPECT_TRUE(outcome->status()->detail.contains(QStringLiteral("quota exhausted")))
            << outcome->status()->detail.toStdString();
        QObject::disconnect(&run, nullptr, nullptr, nullptr);
    }
}

TEST_F(AIRunTest, CancellingDropsTheReplyAndSendsNothingMore)
{
    answerWithImages([](int n) -> std::optional<TestHttpServer::Reply> {
        if (n == 2) {
            TestHttpServer::Reply held;
            held.hold = true;
            return held;
        }
        return std::nullopt;
    });
    start(4);
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2; }, 20000));
    run.cancel();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(test::waitUntil([&] { return server.openHeldConnections() == 0; }));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_FALSE(outcome->failure);
    // A cancelled run says nothing and shows nothing, not even the image it had.
    EXPECT_EQ(outcome->images.size(), 1);
    EXPECT_FALSE(outcome->status());
    EXPECT_FALSE(outcome->showsResults());
}

TEST_F(AIRunTest, AnImageThatCannotBeEncodedSendsNothing)
{
    answerWithImages();
    const AIRun::Encoder encoder = AIRun::pngEncoder();
    AIRun::pngEncoder() = [](const QImage &) { return std::optional<QByteArray>(); };
    start(2);
    // No second run while the first is encoding.
    EXPECT_FALSE(run.start(test::solidImage(0, QSize(10, 10)), requests(1), config()));
    const bool ended = waitForEnd();
    AIRun::pngEncoder() = encoder;
    ASSERT_TRUE(ended);
    EXPECT_FALSE(outcome->began);
    EXPECT_FALSE(beganWith);
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_FALSE(outcome->status());
    EXPECT_FALSE(outcome->showsResults());
    EXPECT_TRUE(server.requests().isEmpty());
}

#include "translate/TranslateBridge.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFutureWatcher>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace vistrel {
namespace {

// Answers each request with a fixed text per identifier, in reverse order, and records
// what it was asked.
class FakeService : public TranslationService {
public:
    bool canTranslate(const QString &, const QString &) const override { return true; }
    TranslationError prepare(const QString &, const QString &) override
    {
        ++prepared;
        return prepareError;
    }
    TranslationBatch translate(const QList<TranslationRequest> &requests, const QString &,
                               const QString &) override
    {
        ++batches;
        {
            std::lock_guard lock(mutex);
            asked = requests;
        }
        if (hangMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(hangMs));
        if (!requests.isEmpty() && slowTexts.contains(requests.first().sourceText))
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        TranslationBatch batch;
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            batch.responses.append(
                {answers.value(it->sourceText, it->sourceText.toUpper()), it->clientIdentifier});
        batch.responses.append({QStringLiteral("stray"), QStringLiteral("99")});
        batch.responses.append({QStringLiteral("no id"), std::nullopt});
        return batch;
    }

    std::atomic<int> prepared = 0;
    std::atomic<int> batches = 0;
    TranslationError prepareError;
    QHash<QString, QString> answers;
    int hangMs = 0;
    // Batches that start with one of these texts take longer.
    QStringList slowTexts;
    std::mutex mutex;
    QList<TranslationRequest> asked;
};

struct Results {
    QList<std::optional<QString>> texts;
    QList<std::optional<TranslationError>> errors;
};

Results *collect(TranslateBridge &bridge)
{
    auto *results = new Results;
    bridge.setOnResult([results](const std::optional<QString> &text,
                                 const std::optional<TranslationError> &error) {
        results->texts.append(text);
        results->errors.append(error);
    });
    return results;
}

TEST(TranslateBridge, linesComeBackInOrderWithBlankLinesKept)
{
    auto service = std::make_shared<FakeService>();
    service->answers = {{QStringLiteral("Hello"), QStringLiteral("Bonjour")},
                        {QStringLiteral("World"), QStringLiteral("Monde")}};
    TranslateBridge bridge(service);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start({QStringLiteral("Hello"), QString(), QStringLiteral("World")},
                 QStringLiteral("en"), QStringLiteral("fr"));
    ASSERT_TRUE(test::waitUntil([&] { return !results->texts.isEmpty(); }));
    EXPECT_EQ(results->texts.first(), QStringLiteral("Bonjour\n\nMonde"));
    // One batch of two requests; the blank line is never sent.
    EXPECT_EQ(service->batches, 1);
    ASSERT_EQ(service->asked.size(), 2);
    EXPECT_EQ(service->asked[0].clientIdentifier, QStringLiteral("0"));
    EXPECT_EQ(service->asked[1].clientIdentifier, QStringLiteral("2"));
}

TEST(TranslateBridge, assemblesResponsesByIdentifier)
{
    // Three spaces stay as they are; the second line gets its answer.
    EXPECT_EQ(TranslateBridge::requests({QStringLiteral("   "), QStringLiteral("Hi")}).size(), 1);
    EXPECT_EQ(TranslateBridge::assemble({QStringLiteral("   "), QStringLiteral("Hi")},
                                        {{QStringLiteral("Salut"), QStringLiteral("1")}}),
              QStringLiteral("   \nSalut"));
    // A line without an answer stays empty; answers to no line are ignored.
    EXPECT_EQ(TranslateBridge::assemble({QStringLiteral("a"), QStringLiteral("b")},
                                        {{QStringLiteral("B"), QStringLiteral("1")},
                                         {QStringLiteral("x"), QStringLiteral("-1")},
                                         {QStringLiteral("y"), QStringLiteral("one")}}),
              QStringLiteral("\nB"));
}

TEST(TranslateBridge, theSamePairRunsAgainAndAnotherPairReplacesIt)
{
    auto service = std::make_shared<FakeService>();
    TranslateBridge bridge(service);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start({QStringLiteral("one")}, QStringLiteral("en"), QStringLiteral("zh-Hans"));
    ASSERT_TRUE(test::waitUntil([&] { return results->texts.size() == 1; }));
    const int firstVersion = bridge.config()->version;

    // Same pair, new lines: the configuration is invalidated, the new lines translated.
    bridge.start({QStringLiteral("two")}, QStringLiteral("en"), QStringLiteral("zh-Hans"));
    EXPECT_EQ(bridge.config()->version, firstVersion + 1);
    ASSERT_TRUE(test::waitUntil([&] { return results->texts.size() == 2; }));
    EXPECT_EQ(results->texts[1], QStringLiteral("TWO"));

    bridge.start({QStringLiteral("three")}, QStringLiteral("en"), QStringLiteral("ja"));
    EXPECT_EQ(bridge.config()->target, QStringLiteral("ja"));
    EXPECT_EQ(bridge.config()->version, 0);
    ASSERT_TRUE(test::waitUntil([&] { return results->texts.size() == 3; }));
    EXPECT_EQ(bridge.runs(), 3);
    EXPECT_EQ(service->batches, 3);
}

TEST(TranslateBridge, aFailedPreparationReportsOnceWithoutTranslating)
{
    auto service = std::make_shared<FakeService>();
    service->prepareError = {TranslationFailure::engineMissing, QStringLiteral("Apertium"),
                             QStringLiteral("gone")};
    TranslateBridge bridge(service);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start({QStringLiteral("Hello")}, QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(test::waitUntil([&] { return !results->errors.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(results->errors.size(), 1);
    EXPECT_FALSE(results->texts.first());
    EXPECT_EQ(results->errors.first()->failure, TranslationFailure::engineMissing);
    EXPECT_EQ(service->batches, 0);
}

TEST(TranslateBridge, anEngineThatHangsEndsAtTheTimeLimit)
{
    auto service = std::make_shared<FakeService>();
    service->hangMs = 1500;
    TranslateBridge bridge(service);
    bridge.setTimeLimit(std::chrono::milliseconds(200));
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start({QStringLiteral("Hello")}, QStringLiteral("en"), QStringLiteral("es"));
    // The late answer comes back through the run's watcher; a handler connected after the
    // bridge's own runs once the bridge has dealt with it.
    auto *answer = bridge.findChild<QFutureWatcherBase *>();
    ASSERT_NE(answer, nullptr);
    bool answered = false;
    QObject::connect(answer, &QFutureWatcherBase::finished, [&] { answered = true; });
    ASSERT_TRUE(test::waitUntil([&] { return !results->errors.isEmpty(); }, 1000));
    EXPECT_EQ(results->errors.first()->failure, TranslationFailure::timedOut);
    // The late answer is dropped.
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(service->batches, 1);
    EXPECT_EQ(results->texts.size(), 1);
}

// An older run that ends after a newer one (edit the source, translate again) must not
// overwrite the newer result: only the latest run is delivered.
TEST(TranslateBridge, onlyTheLatestRunIsDelivered)
{
    auto service = std::make_shared<FakeService>();
    service->slowTexts = {QStringLiteral("old")};
    TranslateBridge bridge(service);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start({QStringLiteral("old")}, QStringLiteral("en"), QStringLiteral("es"));
    bridge.start({QStringLiteral("new")}, QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(test::waitUntil([&] { return bridge.settled() == 2; }));
    ASSERT_EQ(results->texts.size(), 1);
    EXPECT_EQ(results->texts.first(), QStringLiteral("NEW"));
}

} // namespace
} // namespace vistrel

/*
 * Tests how TranslateBridge turns lines into requests, runs them through a translation service and
 * hands back one joined text or one error. Most tests put a scripted FakeService behind the
 * bridge, collect what the result callback delivers in a Results, and pump the event loop with
 * waitUntil() until the expected number of results is there. One test uses the real
 * OfflineTranslator instead, and so needs a working English to Spanish engine on the machine.
 */
#include "translate/TranslateBridge.h"

#include "platform/OfflineTranslator.h"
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
    // Returns whatever the test put in prepareError; left at its default, the run goes on to
    // translate().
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
            // Holds the latest batch only, as each call overwrites it. The lock is there because
            // batches of two runs may overlap.
            asked = requests;
        }
        // Delays each batch, whereas slowTexts below delays only a batch whose first request
        // matches, so that one run can be made slower than another.
        if (hangMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(hangMs));
        if (!requests.isEmpty() && slowTexts.contains(requests.first().sourceText))
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        TranslationBatch batch;
        // The reversed order means that a bridge which matched answers by position would fail the
        // tests with several lines. A text without an entry in answers comes back in upper case,
        // so "Hi" gives "HI".
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            batch.responses.append(
                {answers.value(it->sourceText, it->sourceText.toUpper()), it->clientIdentifier});
        // These two extras go into each batch: one names a line that no test has, the other names
        // none. Tests that compare the whole text thereby also check that both are ignored.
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

// The three lists grow together, one entry per callback, so the same index in each describes the
// same result.
struct Results {
    QList<std::optional<QString>> texts;
    QList<std::optional<TranslationError>> errors;
    QList<bool> cuts;
};

// The caller owns the returned object. The callback keeps a bare pointer to it, so it must stay
// alive as long as the bridge can still deliver a result.
Results *collect(TranslateBridge &bridge)
{
    auto *results = new Results;
    bridge.setOnResult([results](const std::optional<QString> &text,
                                 const std::optional<TranslationError> &error, bool cut) {
        results->texts.append(text);
        results->errors.append(error);
        results->cuts.append(cut);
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
    // Read without the lock: the result has arrived, so the only batch has already returned from
    // translate().
    ASSERT_EQ(service->asked.size(), 2);
    EXPECT_EQ(service->asked[0].clientIdentifier, QStringLiteral("0"));
    EXPECT_EQ(service->asked[1].clientIdentifier, QStringLiteral("2"));
}

TEST(TranslateBridge, assemblesResponsesByIdentifier)
{
    // Three spaces stay as they are; the second line gets its answer.
    EXPECT_EQ(TranslateBridge::requests({QStringLiteral("   "), QStringLiteral("Hi")}).size(), 1);
    // Identifier "1" picks the second line, even though its request was the only one sent.
    EXPECT_EQ(TranslateBridge::assemble({QStringLiteral("   "), QStringLiteral("Hi")},
                                        {{QStringLiteral("Salut"), QStringLiteral("1")}}),
              QStringLiteral("   \nSalut"));
    // A line without an answer stays empty; answers to no line are ignored.
    EXPECT_EQ(TranslateBridge::assemble({QStringLiteral("One."), QStringLiteral("Two.")},
                                        {{QStringLiteral("B"), QStringLiteral("1")},
                                         {QStringLiteral("x"), QStringLiteral("-1")},
                                         {QStringLiteral("y"), QStringLiteral("one")}}),
              QStringLiteral("\nB"));
}

// Labels and list items go one line a request; the lines of one sentence go as one request
// and come back as one paragraph.
TEST(TranslateBridge, theLinesOfASentenceGoTogether)
{
    const QStringList lines{
        QStringLiteral("Settings"),
        QStringLiteral("Help"),
        QString(),
        QStringLiteral("The intent of this document is to state the conditions under which a"),
        QStringLiteral("  Package may be copied, such that the Copyright Holder maintains some"),
        QStringLiteral("semblance of artistic con-"),
        QStringLiteral("trol."),
        QStringLiteral("- first item"),
        QStringLiteral("- second item"),
    };
    const QList<TranslationRequest> requests = TranslateBridge::requests(lines);
    ASSERT_EQ(requests.size(), 5);
    const QStringList ids{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("3"),
                          QStringLiteral("7"), QStringLiteral("8")};
    for (qsizetype i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].clientIdentifier, ids[i]);
    EXPECT_EQ(requests[2].sourceText,
              QStringLiteral("The intent of this document is to state the conditions under "
                             "which a Package may be copied, such that the Copyright Holder "
                             "maintains some semblance of artistic control."));

    auto service = std::make_shared<FakeService>();
    TranslateBridge bridge(service);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start(lines, QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(test::waitUntil([&] { return !results->texts.isEmpty(); }));
    EXPECT_EQ(results->texts.first(), QStringLiteral("SETTINGS\nHELP\n\n") +
                                          requests[2].sourceText.toUpper() +
                                          QStringLiteral("\n- FIRST ITEM\n- SECOND ITEM"));
}

// A paragraph wrapped over six lines reads as Apertium translates the whole paragraph, not
// as six sentences with capitals in their middle ("semblance De control", "como un /
// Carta").
TEST(TranslateBridge, aWrappedParagraphIsTranslatedAsOne)
{
    const QStringList paragraph{
        QStringLiteral("The intent of this document is to state the conditions under which a"),
        QStringLiteral("Package may be copied, such that the Copyright Holder maintains some"),
        QStringLiteral("semblance of artistic control over the development of the package,"),
        QStringLiteral("while giving the users of the package the right to use and distribute"),
        QStringLiteral("the Package in a more-or-less customary fashion, plus the right to make"),
        QStringLiteral("reasonable modifications."),
    };
    // A real engine is needed here, since the fake's upper-casing would look the same whether
    // lines were translated singly or together.
    auto engine = std::make_shared<OfflineTranslator>();
    // The reference translation: the paragraph is joined by hand and given to the engine directly.
    // The bridge must reach the same text from the wrapped lines, so the test doesn't depend on
    // the engine's exact wording.
    const TranslationBatch whole =
        engine->translate({{paragraph.join(QLatin1Char(' ')), QStringLiteral("0")},
                           {QStringLiteral("Help"), QStringLiteral("1")}},
                          QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(whole.ok()) << whole.error.message.toStdString();
    ASSERT_EQ(whole.responses.size(), 2);

    TranslateBridge bridge(engine);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start(paragraph + QStringList{QString(), QStringLiteral("Help")}, QStringLiteral("en"),
                 QStringLiteral("es"));
    // The real engine gets a longer limit than the default ten seconds.
    ASSERT_TRUE(test::waitUntil([&] { return !results->texts.isEmpty(); }, 30000));
    // The error is only read when the assertion fails, so a successful result, which has none, is
    // not dereferenced.
    ASSERT_TRUE(results->texts.first()) << results->errors.first()->message.toStdString();
    EXPECT_EQ(*results->texts.first(), whole.responses[0].targetText + QStringLiteral("\n\n") +
                                           whole.responses[1].targetText);
}

// An engine that answers with megabytes cannot hold the window up: the text handed on is
// cut, and says so.
TEST(TranslateBridge, aTranslationTooLongToShowIsCut)
{
    auto service = std::make_shared<FakeService>();
    // Three times the limit, so the cut is certain. The expected text is exactly the first
    // kLongestResult characters, with no mark added; the cut flag alone tells of it.
    const QString huge(3 * TranslateBridge::kLongestResult, QLatin1Char('x'));
    service->answers = {{QStringLiteral("Hello"), huge}};
    TranslateBridge bridge(service);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start({QStringLiteral("Hello")}, QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(test::waitUntil([&] { return !results->texts.isEmpty(); }));
    ASSERT_TRUE(results->texts.first());
    EXPECT_EQ(*results->texts.first(), huge.left(TranslateBridge::kLongestResult));
    EXPECT_TRUE(results->cuts.first());

    // A short answer is whole.
    bridge.start({QStringLiteral("Bye")}, QStringLiteral("en"), QStringLiteral("es"));
    // The second run uses the same bridge, which shows that the cut flag belongs to a result and
    // doesn't stick from the run before.
    ASSERT_TRUE(test::waitUntil([&] { return results->texts.size() == 2; }));
    EXPECT_EQ(results->texts[1], QStringLiteral("BYE"));
    EXPECT_FALSE(results->cuts[1]);
}

// The version counts repeated runs of one language pair and begins at 0 again for a new pair. The
// configuration is read straight after start(), before events are processed, so start() must
// update it at once.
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
    // Repeating a pair counts as a full run: three starts give three runs and three batches, with
    // nothing skipped or merged.
    EXPECT_EQ(bridge.runs(), 3);
    EXPECT_EQ(service->batches, 3);
}

TEST(TranslateBridge, aFailedPreparationReportsOnceWithoutTranslating)
{
    auto service = std::make_shared<FakeService>();
    // Set before start(), because the service hands this error back from prepare() during the run.
    service->prepareError = {TranslationFailure::engineMissing, QStringLiteral("Apertium"),
                             QStringLiteral("gone")};
    TranslateBridge bridge(service);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start({QStringLiteral("Hello")}, QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(test::waitUntil([&] { return !results->errors.isEmpty(); }));
    // Gives a second report the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(results->errors.size(), 1);
    // A failure still adds an entry to texts, an empty one, so the lists stay in step.
    EXPECT_FALSE(results->texts.first());
    EXPECT_EQ(results->errors.first()->failure, TranslationFailure::engineMissing);
    EXPECT_EQ(service->batches, 0);
}

TEST(TranslateBridge, anEngineThatHangsEndsAtTheTimeLimit)
{
    auto service = std::make_shared<FakeService>();
    // The times must keep their order: the limit of 200 ms passes first, the wait for the error
    // gives up after 1000 ms, and the engine returns at 1500 ms. An error seen within that wait
    // can't have come from the engine's return.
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
    // Still one entry, the timeout: the late "HELLO" added none.
    EXPECT_EQ(results->texts.size(), 1);
}

// An older run that ends after a newer one (edit the source, translate again) must not
// overwrite the newer result: only the latest run is delivered.
TEST(TranslateBridge, onlyTheLatestRunIsDelivered)
{
    auto service = std::make_shared<FakeService>();
    // The "old" batch takes 600 ms and the "new" one returns at once, so the older run can end
    // after the newer one.
    service->slowTexts = {QStringLiteral("old")};
    TranslateBridge bridge(service);
    std::unique_ptr<Results> results(collect(bridge));
    bridge.start({QStringLiteral("old")}, QStringLiteral("en"), QStringLiteral("es"));
    bridge.start({QStringLiteral("new")}, QStringLiteral("en"), QStringLiteral("es"));
    // settled() also counts a run whose result is dropped. Waiting for the first result instead
    // could end the test before the old run had its chance to overwrite "NEW".
    ASSERT_TRUE(test::waitUntil([&] { return bridge.settled() == 2; }));
    ASSERT_EQ(results->texts.size(), 1);
    EXPECT_EQ(results->texts.first(), QStringLiteral("NEW"));
}

} // namespace
} // namespace vistrel

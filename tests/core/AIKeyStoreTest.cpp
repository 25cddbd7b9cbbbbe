/*
 * Drives the key store through a secret store that records each call and answers only when a test
 * runs the saved callback. A test can so look at the key in memory and at the plain copy in the
 * preferences before and after an answer. The usual path is to seed the preferences, start a load
 * or set a key, answer the recorded calls, and check what is kept where. Much of this pins down
 * when the plain copy may go: once the secret store holds a key, or at once when the key is
 * removed.
 */
#include "core/AIKeyStore.h"
#include "core/Prefs.h"
#include "platform/SecretStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace vistrel;

namespace {

// A secret store whose calls wait until the test answers them, so the order of events
// around a slow secret service can be set up exactly.
class HeldSecretStore : public SecretStore {
public:
    // A read fills readDone, while a write or a remove fills done. The other callback stays empty,
    // so a test has to run the one that fits the kind.
    struct Call {
        enum class Kind { read, write, remove } kind;
        QString account;
        QString secret;
        ReadDone readDone;
        Done done;
    };
    // Kept in the order received. A pointer from find() points into this vector and dangles once
    // the vector grows, so look the call up again after anything that may add one.
    std::vector<Call> calls;

    void read(const QString &account, ReadDone done) override
    {
        calls.push_back({Call::Kind::read, account, {}, std::move(done), {}});
    }
    void write(const QString &account, const QString &secret, Done done) override
    {
        calls.push_back({Call::Kind::write, account, secret, {}, std::move(done)});
    }
    void remove(const QString &account, Done done) override
    {
        calls.push_back({Call::Kind::remove, account, {}, {}, std::move(done)});
    }

    // Returns the first match, so a test that repeats a write clears the calls before it. Null
    // means that no such call was made, which some tests check for.
    Call *find(Call::Kind kind, const QString &account)
    {
        for (Call &call : calls) {
            if (call.kind == kind && call.account == account)
                return &call;
        }
        return nullptr;
    }
    // Reads for the given account get `result`, and reads for other accounts get `others`.
    // Answered reads stay in the list, so a second call would run their callbacks again.
    void answerReads(const QString &account, const SecretRead &result,
                     const SecretRead &others = {})
    {
        // Answering may add calls (a move writes), so walk the reads made so far by index.
        const size_t count = calls.size();
        for (size_t i = 0; i < count; ++i) {
            if (calls[i].kind != Call::Kind::read)
                continue;
            // Copied out of the vector, because a callback that adds a call can move the storage
            // and destroy the stored function while it is still running.
            const ReadDone done = calls[i].readDone;
            done(calls[i].account == account ? result : others);
        }
    }
};

// The members depend on the order of declaration: the directory has to exist before the
// preferences file in it, and both stores before the key store. Destruction runs the other way, so
// the key store goes first and the directory last.
class AIKeyStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir{vistrel::test::testRoot() + "/keys-XXXXXX"};
    PrefStore prefs{dir.path() + "/prefs.json"};
    std::shared_ptr<HeldSecretStore> secrets = std::make_shared<HeldSecretStore>();
    AIKeyStore keys{prefs, secrets};
    using Kind = HeldSecretStore::Call::Kind;
};

SecretRead found(const QString &secret)
{
    return {SecretRead::Status::found, secret, {}};
}

} // namespace

TEST_F(AIKeyStoreTest, AccountsArePerProvider)
{
    // These names are where saved keys are looked up, so changing one would leave the keys already
    // stored under it unfound. Gemini has the bare name, without a suffix.
    EXPECT_EQ(AIKeyStore::accountOf(AIProvider::gemini), "aiKey");
    EXPECT_EQ(AIKeyStore::accountOf(AIProvider::qwen), "aiKey.qwen");
    EXPECT_EQ(AIKeyStore::accountOf(AIProvider::doubao), "aiKey.doubao");
    EXPECT_EQ(AIKeyStore::accountOf(AIProvider::openai), "aiKey.openai");
}

TEST_F(AIKeyStoreTest, LoadFillsTheCopyAndReportsWhenEveryReadEnded)
{
    bool loaded = false;
    keys.load([&] { loaded = true; });
    ASSERT_EQ(secrets->calls.size(), 4u);
    // The other three reads get the default result, which leaves the gemini key empty. This one
    // call answers all four reads, so the load has ended when it returns.
    secrets->answerReads("aiKey.doubao", found("ark-123"));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(keys.key(AIProvider::doubao), "ark-123");
    EXPECT_EQ(keys.key(AIProvider::gemini), "");
}

TEST_F(AIKeyStoreTest, AKeyLeftInThePreferencesMovesOnlyOnceTheStoreConfirmed)
{
    prefs.setValue("aiKey.openai", "sk-plain-1");
    bool loaded = false;
    keys.load([&] { loaded = true; });
    secrets->answerReads("aiKey.openai", {SecretRead::Status::missing, {}, {}});

    HeldSecretStore::Call *move = secrets->find(Kind::write, "aiKey.openai");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->secret, "sk-plain-1");
    EXPECT_EQ(keys.key(AIProvider::openai), "sk-plain-1"); // usable at once
    // The write is still unconfirmed, so the preferences hold the only stored copy. Dropping it
    // here would lose the key if the program ended now.
    EXPECT_EQ(prefs.value("aiKey.openai"), QJsonValue("sk-plain-1"));
    EXPECT_FALSE(loaded);

    // An empty error text means success. Only then does the plain copy go, and only then does the
    // load count as finished.
    move->done("");
    EXPECT_TRUE(prefs.value("aiKey.openai").isUndefined());
    EXPECT_TRUE(loaded);
}

TEST_F(AIKeyStoreTest, AFailedMoveKeepsTheKeyWhereItWas)
{
    prefs.setValue("aiKey", "AIza-plain");
    keys.load();
    secrets->answerReads("aiKey", {SecretRead::Status::missing, {}, {}});
    secrets->find(Kind::write, "aiKey")->done("The name org.freedesktop.secrets was not provided");
    EXPECT_EQ(prefs.value("aiKey"), QJsonValue("AIza-plain"));
    EXPECT_EQ(keys.key(AIProvider::gemini), "AIza-plain");
}

TEST_F(AIKeyStoreTest, AnUnreadableStoreKeepsThePreferencesCopyInUse)
{
    prefs.setValue("aiKey.qwen", "sk-plain-2");
    keys.load();
    secrets->answerReads("aiKey.qwen", {SecretRead::Status::failed, {}, "Could not connect"});
    EXPECT_EQ(keys.key(AIProvider::qwen), "sk-plain-2");
    EXPECT_EQ(prefs.value("aiKey.qwen"), QJsonValue("sk-plain-2"));
    // A failed read does not say that the store is empty, unlike a missing one. Moving the plain
    // copy now could overwrite a key that the store holds but could not return.
    EXPECT_FALSE(secrets->find(Kind::write, "aiKey.qwen"));
}

TEST_F(AIKeyStoreTest, AStaleClearCopyGoesWhenTheStoreHoldsTheKey)
{
    prefs.setValue("aiKey.qwen", "sk-old");
    keys.load();
    // The two keys differ and the one in the secret store wins. As it is already stored there, the
    // plain copy can go without a write first.
    secrets->answerReads("aiKey.qwen", found("sk-current"));
    EXPECT_EQ(keys.key(AIProvider::qwen), "sk-current");
    EXPECT_TRUE(prefs.value("aiKey.qwen").isUndefined());
}

TEST_F(AIKeyStoreTest, AKeySetWhileLoadingIsNotUndoneByTheLoad)
{
    prefs.setValue("aiKey.doubao", "ark-plain");
    keys.load();
    keys.setKey(AIProvider::doubao, "ark-new");
    // This read began before setKey() but is answered after it. Both its result and the copy in
    // the preferences are older than the key just set, so neither may replace it.
    secrets->answerReads("aiKey.doubao", found("ark-old"));
    EXPECT_EQ(keys.key(AIProvider::doubao), "ark-new");
    // The newer write goes out; the load started no move of the older key.
    int writes = 0;
    for (const auto &call : secrets->calls)
        writes += call.kind == Kind::write ? 1 : 0;
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(secrets->find(Kind::write, "aiKey.doubao")->secret, "ark-new");
    secrets->find(Kind::write, "aiKey.doubao")->done("");
    EXPECT_TRUE(prefs.value("aiKey.doubao").isUndefined());
}

TEST_F(AIKeyStoreTest, SettingWritesOrDeletesAndReportsWithoutTheKey)
{
    QString reported = "not called";
    keys.setKey(AIProvider::openai, "sk-secret-9", [&](QString error) { reported = error; });
    EXPECT_EQ(keys.key(AIProvider::openai), "sk-secret-9");
    // The error text quotes the key, as a service might. What the caller gets must still tell of a
    // failure, but with the key taken out.
    secrets->find(Kind::write, "aiKey.openai")->done("rejected sk-secret-9 by policy");
    EXPECT_FALSE(reported.isEmpty());
    EXPECT_FALSE(reported.contains("sk-secret-9")) << reported.toStdString();

    // An empty key means removal: the store gets a remove call, not a write of an empty text.
    keys.setKey(AIProvider::openai, "", [&](QString error) { reported = error; });
    EXPECT_EQ(keys.key(AIProvider::openai), "");
    ASSERT_TRUE(secrets->find(Kind::remove, "aiKey.openai"));
    secrets->find(Kind::remove, "aiKey.openai")->done("");
    EXPECT_EQ(reported, "");
}

TEST_F(AIKeyStoreTest, SettingFromAnotherThreadReachesTheStoreOnTheMainThread)
{
    std::thread worker([&] { keys.setKey(AIProvider::qwen, "sk-from-worker", [](QString) {}); });
    // After the join setKey() has returned on the worker. The key can be read from that moment,
    // while the call to the secret store still waits for the event loop.
    worker.join();
    EXPECT_EQ(keys.key(AIProvider::qwen), "sk-from-worker");
    // The secret store is only touched on the main thread, through the event loop.
    EXPECT_TRUE(secrets->calls.empty());
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return !secrets->calls.empty(); }));
}

// A key typed while the store fails never costs the copy that a restart would find; the
// copy goes once the store holds the new key. Removing a key removes the copy at once.
TEST_F(AIKeyStoreTest, TheStoredCopyGoesOnlyOnceTheNewKeyIsStored)
{
    prefs.setValue("aiKey.qwen", "sk-plain-old");
    std::vector<bool> watched;
    // The watcher hears of changes of state, not of each failure. Four failed reads give one true,
    // the failed write adds nothing, and the later success gives one false.
    const int watch = keys.watchStore([&](bool failing) { watched.push_back(failing); });
    keys.load();
    const SecretRead unreachable{SecretRead::Status::failed, {}, "no secret service"};
    secrets->answerReads("aiKey.qwen", unreachable, unreachable);
    EXPECT_TRUE(keys.storeFailing());

    QString reported = "not called";
    keys.setKey(AIProvider::qwen, "sk-typed", [&](QString error) { reported = error; });
    EXPECT_EQ(prefs.value("aiKey.qwen"), QJsonValue("sk-plain-old"));
    secrets->find(Kind::write, "aiKey.qwen")->done("no secret service");
    EXPECT_FALSE(reported.isEmpty());
    EXPECT_EQ(prefs.value("aiKey.qwen"), QJsonValue("sk-plain-old"));
    EXPECT_EQ(keys.key(AIProvider::qwen), "sk-typed");
    EXPECT_TRUE(keys.storeFailing());

    // Drops the write that failed, since find() would return it ahead of the new one.
    secrets->calls.clear();
    keys.setKey(AIProvider::qwen, "sk-typed-again");
    secrets->find(Kind::write, "aiKey.qwen")->done("");
    EXPECT_TRUE(prefs.value("aiKey.qwen").isUndefined());
    EXPECT_FALSE(keys.storeFailing());
    EXPECT_EQ(watched, (std::vector<bool>{true, false}));

    // A copy left behind would bring the removed key back at the next load, so its removal does
    // not wait for an answer from the store.
    prefs.setValue("aiKey.doubao", "ark-plain");
    keys.setKey(AIProvider::doubao, "");
    EXPECT_TRUE(prefs.value("aiKey.doubao").isUndefined());
    // The watcher holds a reference to the local `watched`, while the key store lives on in the
    // fixture, so it has to be taken off before this body ends.
    keys.unwatchStore(watch);
}

// A key that could not be read at the start (a keyring still locked) is read again when a
// feature needs it; a key read fine is not read again.
TEST_F(AIKeyStoreTest, AKeyThatCouldNotBeReadIsReadAgainWhenNeeded)
{
    keys.load();
    // Only the openai read fails. A missing key counts as read fine, which is why the refresh for
    // qwen further down makes no read.
    secrets->answerReads("aiKey.openai", {SecretRead::Status::failed, {}, "locked"},
                         {SecretRead::Status::missing, {}, {}});
    EXPECT_EQ(keys.key(AIProvider::openai), "");
    secrets->calls.clear();

    std::optional<QString> key;
    keys.refresh(AIProvider::openai, [&](QString k) { key = k; });
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return !secrets->calls.empty(); }));
    ASSERT_EQ(secrets->calls.size(), 1u);
    EXPECT_EQ(secrets->calls[0].kind, Kind::read);
    // The caller gets nothing until the repeated read is answered; the empty key in memory is not
    // handed out meanwhile.
    EXPECT_FALSE(key);
    secrets->calls[0].readDone(found("sk-unlocked"));
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return key.has_value(); }));
    EXPECT_EQ(*key, "sk-unlocked");
    EXPECT_EQ(keys.key(AIProvider::openai), "sk-unlocked");

    // Read fine now, and never failed for another provider: no further reads.
    secrets->calls.clear();
    for (const AIProvider provider : {AIProvider::openai, AIProvider::qwen}) {
        // Emptied so that each round waits for its own answer. Qwen comes last, so the empty key
        // checked after the loop is the one for qwen.
        key.reset();
        keys.refresh(provider, [&](QString k) { key = k; });
        ASSERT_TRUE(vistrel::test::waitUntil([&] { return key.has_value(); }));
    }
    EXPECT_TRUE(secrets->calls.empty());
    EXPECT_EQ(*key, "");
}

#include "AITestSupport.h"

#include "ai/AIClient.h"
#include "core/AIKeyStore.h"
#include "core/Prefs.h"
#include "support/MemorySecretStore.h"

#include <gtest/gtest.h>

using namespace vistrel;

// A run takes a trimmed snapshot of the selected provider's settings.
TEST(AIConfiguration, SnapshotOfTheSettings)
{
    AIKeyStore::shared().setSecretStore(std::make_shared<test::MemorySecretStore>());

    Prefs::setAiProvider(AIProvider::doubao);
    Prefs::setAiBaseURL(QStringLiteral("  https://relay.example/api/v3/ \n"));
    Prefs::setAiModel(QStringLiteral("\tseedream-x "));
    Prefs::setAiKey(QStringLiteral(" ark-key\n"));
    const AIClient::Configuration config = AIClient::Configuration::current();
    EXPECT_EQ(config.provider, AIProvider::doubao);
    EXPECT_EQ(config.key, QStringLiteral("ark-key"));
    EXPECT_EQ(config.base, QStringLiteral("https://relay.example/api/v3/"));
    EXPECT_EQ(config.model, QStringLiteral("seedream-x"));

    // Another provider has its own settings; empty ones read as its defaults.
    Prefs::setAiProvider(AIProvider::openai);
    Prefs::setAiBaseURL(QString());
    Prefs::setAiModel(QString());
    Prefs::setAiKey(QString());
    const AIClient::Configuration openai = AIClient::Configuration::current();
    EXPECT_EQ(openai.base, AIProviders::defaultBase(AIProvider::openai));
    EXPECT_EQ(openai.model, AIProviders::defaultModel(AIProvider::openai));
    EXPECT_TRUE(openai.key.isEmpty());

    // A base of blanks passes the settings' emptiness test and is empty here; a key of blanks
    // is empty too, and an edit then stops before any network access.
    Prefs::setAiBaseURL(QStringLiteral("   "));
    Prefs::setAiKey(QStringLiteral("  \n "));
    const AIClient::Configuration blank = AIClient::Configuration::current();
    EXPECT_TRUE(blank.base.isEmpty());
    EXPECT_TRUE(blank.key.isEmpty());
    const auto outcome =
        test::await(AIClient::edit(test::makePng(4, 4), QStringLiteral("p"), 4, 4, blank));
    EXPECT_EQ(outcome.message(), QStringLiteral("请先填写 API Key"));
}

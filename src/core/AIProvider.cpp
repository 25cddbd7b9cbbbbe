/*
 * Holds the fixed facts about each AI provider as switches over the enum, plus the lookup from a
 * stored name back to its value. allCases() is the list that both fromRawValue() and
 * AIKeyStore::load() walk, so a provider left out of it is neither found by name nor has its key
 * loaded. Display texts pass through L(); names, addresses and models are returned as they stand.
 */
#include "core/AIProvider.h"

#include "core/Localization.h"

namespace vistrel::AIProviders {

QList<AIProvider> allCases()
{
    // Kept by hand: the compiler does not check this list against the enum.
    return {AIProvider::gemini, AIProvider::qwen, AIProvider::doubao, AIProvider::openai};
}

QString rawValue(AIProvider provider)
{
    switch (provider) {
    case AIProvider::gemini:
        return QStringLiteral("gemini");
    case AIProvider::qwen:
        return QStringLiteral("qwen");
    case AIProvider::doubao:
        return QStringLiteral("doubao");
    case AIProvider::openai:
        return QStringLiteral("openai");
    }
    // Reached only by a value outside the enumerators above. It yields a usable name here, where
    // the other switches fall through to an empty string.
    return QStringLiteral("gemini");
}

std::optional<AIProvider> fromRawValue(const QString &raw)
{
    for (const AIProvider provider : allCases()) {
        // Searching through rawValue() keeps both directions in step. The match is exact and
        // case-sensitive: "qwen" is found, "Qwen" gives nullopt.
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

QString title(AIProvider provider)
{
    switch (provider) {
    case AIProvider::gemini:
        return L(QStringLiteral("Gemini（Nano Banana）"));
    case AIProvider::qwen:
        return L(QStringLiteral("阿里云百炼（通义千问图像）"));
    case AIProvider::doubao:
        return L(QStringLiteral("豆包（火山方舟 Seedream）"));
    case AIProvider::openai:
        return L(QStringLiteral("OpenAI 兼容（gpt-image / 中转站）"));
    }
    return {};
}

QString defaultBase(AIProvider provider)
{
    // The Gemini address carries no version path while the other three end in one, so a caller
    // cannot append the same versioned path to all of them.
    switch (provider) {
    case AIProvider::gemini:
        return QStringLiteral("https://generativelanguage.googleapis.com");
    case AIProvider::qwen:
        return QStringLiteral("https://dashscope.aliyuncs.com/api/v1");
    case AIProvider::doubao:
        return QStringLiteral("https://ark.cn-beijing.volces.com/api/v3");
    case AIProvider::openai:
        return QStringLiteral("https://api.openai.com/v1");
    }
    return {};
}

QString defaultModel(AIProvider provider)
{
    switch (provider) {
    case AIProvider::gemini:
        return QStringLiteral("gemini-3.1-flash-image");
    case AIProvider::qwen:
        return QStringLiteral("qwen-image-3.0");
    case AIProvider::doubao:
        return QStringLiteral("doubao-seedream-4-0-250828");
    case AIProvider::openai:
        return QStringLiteral("gpt-image-1");
    }
    return {};
}

// Google's API keys begin with "AIza"; DashScope and OpenAI keys with "sk-".
QString keyHint(AIProvider provider)
{
    switch (provider) {
    case AIProvider::gemini:
        return L(QStringLiteral("AIza…（在 Google AI Studio 申请）"));
    case AIProvider::qwen:
        return L(QStringLiteral("sk-…（在阿里云百炼控制台申请）"));
    case AIProvider::doubao:
        // No key prefix is given here, only where to apply for one.
        return L(QStringLiteral("在火山方舟控制台「API Key 管理」申请"));
    case AIProvider::openai:
        return L(QStringLiteral("sk-…（OpenAI 或中转站的 Key）"));
    }
    return {};
}

} // namespace vistrel::AIProviders

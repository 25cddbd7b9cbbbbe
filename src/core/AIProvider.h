#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vistrel {

// The four AI image services, stored by raw text.
enum class AIProvider { gemini, qwen, doubao, openai };

namespace AIProviders {
QList<AIProvider> allCases();
QString rawValue(AIProvider provider);
std::optional<AIProvider> fromRawValue(const QString &raw);
QString title(AIProvider provider);
QString defaultBase(AIProvider provider);
QString defaultModel(AIProvider provider);
QString keyHint(AIProvider provider);
} // namespace AIProviders

} // namespace vistrel

#include "platform/LanguageTag.h"

namespace vistrel {

QString normalizedLanguage(const QString &tag)
{
    const QString lower = tag.toLower();
    const QString base = lower.section(QLatin1Char('-'), 0, 0);
    if (base != QLatin1String("zh"))
        return base;
    const bool traditional = lower.contains(QLatin1String("hant")) ||
                             lower.endsWith(QLatin1String("-tw")) ||
                             lower.endsWith(QLatin1String("-hk"));
    return traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
}

} // namespace vistrel

#include "platform/LanguageTag.h"

#include <QStringList>

namespace vistrel {

QString normalizedLanguage(const QString &tag)
{
    const QString lower = tag.toLower();
    const QString base = lower.section(QLatin1Char('-'), 0, 0);
    if (base != QLatin1String("zh"))
        return base;
    // A script named in the tag decides; otherwise Taiwan, Hong Kong and Macao write
    // Traditional characters.
    const QStringList parts = lower.split(QLatin1Char('-'));
    const bool traditional =
        parts.contains(QLatin1String("hant")) ||
        (!parts.contains(QLatin1String("hans")) &&
         (parts.contains(QLatin1String("tw")) || parts.contains(QLatin1String("hk")) ||
          parts.contains(QLatin1String("mo"))));
    return traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
}

} // namespace vistrel

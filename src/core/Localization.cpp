#include "core/Localization.h"

namespace vistrel {

QString L(const QString &key)
{
    return key;
}

QString LF(const QString &key, const QStringList &arguments)
{
    const QString format = L(key);
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
            if (format[i + 1] == QLatin1Char('@')) {
                if (next < arguments.size())
                    out += arguments[next];
                ++next;
                ++i;
                continue;
            }
            if (format[i + 1] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

} // namespace vistrel

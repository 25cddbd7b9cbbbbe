#pragma once

#include "platform/TextRecognizer.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace vistrel::test {

// The languages the text-recognition window reads, in its order.
inline const QStringList kWindowLanguages{QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
                                          QStringLiteral("en-US"), QStringLiteral("ja-JP"),
                                          QStringLiteral("ko-KR")};

// What a recognition read, a line of text for each line.
inline QString allText(const Recognition &recognition)
{
    QStringList lines;
    for (const RecognizedLine &line : recognition.lines)
        lines.append(line.text);
    return lines.join(QLatin1Char('\n'));
}

inline QString withoutSpaces(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

// Characters to change, insert or remove to turn `read` into `shown` (spaces left out), for
// each character shown: 0 for a perfect reading.
inline double errorRate(const QString &read, const QString &shown)
{
    const QList<uint> a = withoutSpaces(read).toUcs4();
    const QList<uint> b = withoutSpaces(shown).toUcs4();
    if (b.isEmpty())
        return a.isEmpty() ? 0 : 1;
    std::vector<qsizetype> previous(size_t(b.size() + 1));
    std::vector<qsizetype> current(previous.size());
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1,
                                           previous[size_t(j - 1)] + (a[i - 1] != b[j - 1])});
        std::swap(previous, current);
    }
    return double(previous[size_t(b.size())]) / double(b.size());
}

} // namespace vistrel::test

#pragma once

#include "platform/TextRecognizer.h"

#include <QString>
#include <QStringList>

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

} // namespace vistrel::test

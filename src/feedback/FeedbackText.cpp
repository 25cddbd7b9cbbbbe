#include "feedback/FeedbackText.h"

#include <QTextBoundaryFinder>

namespace vistrel {

namespace {

// Position after the first `count` grapheme clusters, or -1 when the text has fewer.
qsizetype boundaryAfter(const QString &text, qsizetype count, qsizetype *found)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    while (clusters < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        ++clusters;
    }
    if (found)
        *found = clusters;
    return clusters == count ? finder.position() : -1;
}

} // namespace

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    qsizetype clusters = 0;
    boundaryAfter(text, text.size(), &clusters);
    return clusters;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    const qsizetype end = boundaryAfter(text, count, nullptr);
    return end < 0 ? text : text.left(end);
}

QString trimmedText(const QString &text)
{
    // QChar::isSpace covers the Unicode separators (spaces, line and paragraph separators)
    // and the control characters tab to carriage return and next line: the same set as the
    // white-space-and-newline class.
    return text.trimmed();
}

} // namespace vistrel

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vistrel::test {

// One literal key found in C++ source: the decoded text and its 1-based line.
struct FoundKey {
    QString key;
    int line = 0;
    bool operator==(const FoundKey &) const = default;
};

// Finds the calls L(…), LF(…) and L_NOOP(…) in C++ source whose first argument is a
// string literal, possibly wrapped in QStringLiteral(…), QString(…), QString::fromUtf8(…),
// QLatin1String(…) or QStringView(…), with an encoding prefix, a raw form, adjacent literals
// or a _s suffix. Comments, string and character literals and longer identifiers (URL(),
// toL()) are skipped; calls with a computed key are not reported. Escapes the scanner cannot
// decode are reported in errors with their line.
QList<FoundKey> scanL10nKeys(const QByteArray &source, QStringList *errors = nullptr);

} // namespace vistrel::test

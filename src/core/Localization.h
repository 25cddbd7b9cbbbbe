#pragma once

#include <QString>
#include <QStringList>

namespace vistrel {

// Every user-visible text is written in Chinese in the code and is its own key.
// L() returns the text in the process language (Chinese, English or Japanese).
// Callable from any thread.
QString L(const QString &key);

// L() of the key used as a format: each "%@" takes the next argument, "%%" is a percent
// sign. Never fails on a count mismatch (missing arguments leave "%@" empty, extra ones
// are ignored).
QString LF(const QString &key, const QStringList &arguments);

} // namespace vistrel

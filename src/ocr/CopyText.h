#pragma once

#include <QString>

namespace vistrel {

// Copies a text a window shows and confirms it with the toast `copied`. A text that is empty
// or only blanks (nothing was recognized, or the user emptied it) is not copied: the
// clipboard keeps what it holds, and the toast "没有可复制的文字" says why.
// Returns whether the text was copied.
bool copyShownText(const QString &text, const QString &copied);

} // namespace vistrel

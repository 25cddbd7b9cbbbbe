#pragma once

#include <QString>

namespace vistrel {

struct HotKeyDef;

namespace options {

// A More menu item's title: the title alone, or the title, four blanks and the shortcut
// when the action has one.
QString moreItemTitle(const QString &title, const QString &shortcut, bool hasShortcut);
QString moreItemTitle(const QString &title, const HotKeyDef &hotKey);

} // namespace options

} // namespace vistrel

/*
 * Joins a menu title and its shortcut text into one string, leaving the shortcut out when it is
 * absent or disabled.
 */
#include "overlay/MoreMenu.h"

#include "core/HotKeys.h"

namespace vistrel::options {

QString moreItemTitle(const QString &title, const QString &shortcut, bool hasShortcut)
{
    if (!hasShortcut)
        return title;
    return title + QStringLiteral("    ") + shortcut;
}

QString moreItemTitle(const QString &title, const HotKeyDef &hotKey)
{
    return moreItemTitle(title, hotKey.display(), !hotKey.disabled());
}

} // namespace vistrel::options

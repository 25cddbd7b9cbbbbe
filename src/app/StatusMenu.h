#pragma once

#include "app/AppFeatures.h"
#include "core/HotKeys.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QObject;

namespace vistrel {

// One line of the status menu: an item with an id, or a separator (empty id).
struct MenuEntry {
    QString id;
    QString title;
    // The key equivalent shown beside the title (Ctrl+, and Ctrl+Q); hotkey items show their
    // global shortcut in the title instead.
    QKeySequence shortcut;
    // False for an item whose feature is not in this build.
    bool visible = true;

    bool isSeparator() const { return id.isEmpty(); }
    bool operator==(const MenuEntry &) const = default;
};

// Ids of the items that are not hotkey actions (the hotkey items use the action ids of
// HotKeys::all()).
namespace MenuIds {
inline const QString blackboard = QStringLiteral("blackboard");
inline const QString whiteboard = QStringLiteral("whiteboard");
inline const QString openImage = QStringLiteral("openImage");
inline const QString openAIImage = QStringLiteral("openAIImage");
inline const QString openFolder = QStringLiteral("openFolder");
inline const QString settings = QStringLiteral("settings");
inline const QString about = QStringLiteral("about");
inline const QString feedback = QStringLiteral("feedback");
inline const QString quit = QStringLiteral("quit");
} // namespace MenuIds

// The status menu for the given hotkey table (their titles and current shortcuts) and the
// features of this build: the eleven hotkey items, the two blank boards, the file and
// folder items, settings, About, feedback and quit.
QList<MenuEntry> statusMenuEntries(const QList<HotKeyDef> &hotKeys,
                                   const std::function<bool(Feature)> &enabled);

// The title of a hotkey item: its title ("长截图（滚动截图）" for the scrolling capture),
// then four blanks and the shortcut unless the action has none.
QString hotKeyMenuTitle(const HotKeyDef &def);

// Builds a menu of the entries; each item's action calls onTriggered with its id. Hidden
// entries become hidden actions (their id is the action's data).
QMenu *buildMenu(const QList<MenuEntry> &entries, const std::function<void(QString)> &onTriggered);

} // namespace vistrel

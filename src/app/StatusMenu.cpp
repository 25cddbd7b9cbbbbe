/*
 * Settles order, titles and visibility as plain entries first, then turns that list into a QMenu.
 * The builder reads nothing but the entries, so whatever the menu is to show has to be in them
 * before it runs. A click travels the other way as the entry's id, through the callback handed to
 * the builder.
 */
#include "app/StatusMenu.h"

#include "core/Localization.h"

#include <QAction>
#include <QMenu>

namespace vistrel {

QString hotKeyMenuTitle(const HotKeyDef &def)
{
    const QString title =
        def.id == QLatin1String("long") ? L(QStringLiteral("长截图（滚动截图）")) : def.title;
    if (def.disabled())
        return title;
    return title + QStringLiteral("    ") + def.display();
}

QList<MenuEntry> statusMenuEntries(const QList<HotKeyDef> &hotKeys,
                                   const std::function<bool(Feature)> &enabled)
{
    QList<MenuEntry> entries;
    for (const HotKeyDef &def : hotKeys) {
        const std::optional<Feature> needs = featureOfAction(def.id);
        // An action that belongs to no feature is visible without asking; otherwise the feature
        // test decides. A refused action stays in the list as a hidden entry, so the positions of
        // the others do not shift.
        entries.append({def.id, hotKeyMenuTitle(def), {}, !needs || enabled(*needs)});
    }
    entries.append({MenuIds::blackboard, L(QStringLiteral("空白黑板"))});
    entries.append({MenuIds::whiteboard, L(QStringLiteral("空白白板"))});
    // A default entry has an empty id, which buildMenu() turns into a separator.
    entries.append(MenuEntry{});
    entries.append({MenuIds::openImage, L(QStringLiteral("打开图片标注…"))});
    entries.append({MenuIds::openAIImage,
                    L(QStringLiteral("打开图片做 AI 美化…")),
                    {},
                    enabled(Feature::aiImage)});
    entries.append({MenuIds::openFolder, L(QStringLiteral("打开截图文件夹"))});
    entries.append(
        {MenuIds::settings, L(QStringLiteral("设置…")), QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    entries.append(MenuEntry{});
    entries.append({MenuIds::about, L(QStringLiteral("关于 Vistrel 维斯特"))});
    // Always offered: without a feedback service the form says that nothing can be sent.
    entries.append({MenuIds::feedback, L(QStringLiteral("反馈问题…"))});
    entries.append({MenuIds::quit, L(QStringLiteral("退出")), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    return entries;
}

QMenu *buildMenu(const QList<MenuEntry> &entries, const std::function<void(QString)> &onTriggered)
{
    // Made without a parent, so the menu belongs to the caller, who has to delete it.
    auto *menu = new QMenu;
    for (const MenuEntry &entry : entries) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(menuTitle(entry.title));
        action->setData(entry.id);
        action->setVisible(entry.visible);
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(entry.shortcut);
            // The menu only shows the key; it is not a shortcut of any window.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        // Copied for the lambda, as the list may be gone by the time the item is clicked. With the
        // menu as context object, the connection ends when the menu does.
        const QString id = entry.id;
        QObject::connect(action, &QAction::triggered, menu, [onTriggered, id] { onTriggered(id); });
    }
    return menu;
}

} // namespace vistrel

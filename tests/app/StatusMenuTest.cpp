/*
 * Checks the status menu in two stages. statusMenuEntries turns a list of hotkeys and a feature
 * predicate into plain entries, and buildMenu turns those into a QMenu with one action per entry,
 * in the same order. The first four tests look only at the entries and find them by id; the last
 * two build the menu and read its titles back through test::shownTitle. The current language is
 * shared by the whole process, so the test that changes it also puts it back.
 */
#include "app/StatusMenu.h"

#include "core/CarbonKeys.h"
#include "core/Localization.h"
#include "support/MenuTitles.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

using namespace vistrel;

namespace {

QStringList ids(const QList<MenuEntry> &entries)
{
    QStringList list;
    for (const MenuEntry &entry : entries)
        list << (entry.isSeparator() ? QStringLiteral("-") : entry.id);
    return list;
}

// The result refers into the given list, so the list must outlive it. An unknown id records a
// failure and yields an empty static entry, so the caller's other checks still run. If an id
// occurs twice, the first one wins.
const MenuEntry &entry(const QList<MenuEntry> &entries, const QString &id)
{
    for (const MenuEntry &e : entries) {
        if (e.id == id)
            return e;
    }
    static const MenuEntry none;
    ADD_FAILURE() << "no menu entry " << id.toStdString();
    return none;
}

// Feature predicates that stand in for the real check, so the expected menus do not depend on how
// the tests were built.
auto allOn = [](Feature) { return true; };
auto allOff = [](Feature) { return false; };

} // namespace

TEST(StatusMenu, ListsTheHotkeyActionsBoardsFilesAndAppItemsInOrder)
{
    const QList<MenuEntry> entries = statusMenuEntries(HotKeys::all(), allOn);
    // One comparison of the whole list catches a missing, extra or swapped entry, and a misplaced
    // separator too.
    EXPECT_EQ(
        ids(entries),
        QStringList({"capture",    "last",   "fixed",     "window",      "delay",      "shell",
                     "long",       "record", "ocr",       "translate",   "board",      "blackboard",
                     "whiteboard", "-",      "openImage", "openAIImage", "openFolder", "settings",
                     "-",          "about",  "feedback",  "quit"}));
    for (const MenuEntry &e : entries)
        EXPECT_TRUE(e.visible) << e.id.toStdString();
    EXPECT_EQ(entry(entries, MenuIds::settings).shortcut, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(entry(entries, MenuIds::quit).shortcut, QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(entry(entries, QStringLiteral("capture")).shortcut.isEmpty())
        << "a global hotkey is shown in the title, never as a menu shortcut";
}

TEST(StatusMenu, HotkeyItemsShowTheirShortcutAfterFourBlanks)
{
    const QList<MenuEntry> entries = statusMenuEntries(HotKeys::all(), allOn);
    EXPECT_EQ(entry(entries, QStringLiteral("capture")).title,
              HotKeys::capture().title + QStringLiteral("    Alt+A"));
    EXPECT_EQ(entry(entries, QStringLiteral("board")).title,
              HotKeys::board().title + QStringLiteral("    Alt+B"));
    // The scrolling capture says what it is in the menu, unlike its hotkey title.
    EXPECT_EQ(entry(entries, QStringLiteral("long")).title,
              L(QStringLiteral("长截图（滚动截图）")) + QStringLiteral("    Alt+L"));
}

TEST(StatusMenu, ActionWithoutAShortcutShowsItsTitleAlone)
{
    // Key code −1: the user cleared the shortcut.
    const HotKeyDef cleared{QStringLiteral("menu-test-cleared"), QStringLiteral("Cleared"), -1, 0,
                            QStringLiteral("未设置")};
    // The definition still carries a shortcut text, and the exact match shows that neither it nor
    // the four blanks reach the title.
    const QList<MenuEntry> entries = statusMenuEntries({cleared}, allOn);
    EXPECT_EQ(entry(entries, cleared.id).title, QStringLiteral("Cleared"));
}

TEST(StatusMenu, ItemsOfFeaturesNotInThisBuildAreHidden)
{
    const QList<MenuEntry> entries = statusMenuEntries(HotKeys::all(), allOff);
    QStringList hidden;
    for (const MenuEntry &e : entries) {
        // Separators are left out because they have no id of their own to list.
        if (!e.isSeparator() && !e.visible)
            hidden << e.id;
    }
    // Feedback is always offered: without a service the form says so.
    EXPECT_EQ(hidden, QStringList({"shell", "long", "record", "ocr", "translate", "openAIImage"}));

    // One feature switched on shows exactly its items.
    const QList<MenuEntry> withOcr =
        statusMenuEntries(HotKeys::all(), [](Feature f) { return f == Feature::ocr; });
    EXPECT_TRUE(entry(withOcr, QStringLiteral("ocr")).visible);
    EXPECT_FALSE(entry(withOcr, QStringLiteral("translate")).visible);
}

TEST(StatusMenu, BuiltMenuKeepsHiddenItemsHiddenAndReportsTheIdOfAClickedItem)
{
    const QList<MenuEntry> entries = statusMenuEntries(HotKeys::all(), allOff);
    QStringList clicked;
    // The callback holds a reference to clicked, which is declared first and so outlives the menu.
    std::unique_ptr<QMenu> menu(buildMenu(entries, [&](const QString &id) { clicked << id; }));
    const QList<QAction *> actions = menu->actions();
    // The loop uses one index for both lists, so a difference in size has to end the test here.
    ASSERT_EQ(actions.size(), entries.size());
    for (qsizetype i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i]->isSeparator(), entries[i].isSeparator());
        if (entries[i].isSeparator())
            continue;
        EXPECT_EQ(test::shownTitle(actions[i]->text()), entries[i].title);
        EXPECT_EQ(actions[i]->isVisible(), entries[i].visible);
        EXPECT_EQ(actions[i]->data().toString(), entries[i].id);
    }
    // Entries and actions share their positions, separators included: openFolder is entry 16
    // counted from 0, so action 16 is triggered. trigger() calls the callback before it returns,
    // so clicked can be checked at once.
    actions[entries.indexOf(entry(entries, MenuIds::openFolder))]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(clicked, QStringList({"openFolder", "capture"}));
}

// English titles hold "&" ("Capture & OCR"): the menu shows it, never takes it for the mark
// of a mnemonic.
TEST(StatusMenu, TitlesShowTheirAmpersands)
{
    // Must come before the hotkeys are made, since L() looks up their titles in the language that
    // is current at that moment.
    AppLanguages::setCurrentForTesting(AppLanguage::en);
    const QList<HotKeyDef> hotKeys{
        {QStringLiteral("ocr"), L(QStringLiteral("截图识别文字")), 31, CarbonAlt,
         QStringLiteral("Alt+O")},
        {QStringLiteral("translate"), L(QStringLiteral("截图翻译")), 17, CarbonAlt,
         QStringLiteral("Alt+T")},
    };
    const QList<MenuEntry> entries = statusMenuEntries(hotKeys, allOn);
    // The entries hold their finished English text by now, so the override can go before the menu
    // is built and later tests do not inherit it.
    AppLanguages::setCurrentForTesting(std::nullopt);
    std::unique_ptr<QMenu> menu(buildMenu(entries, [](const QString &) {}));
    EXPECT_EQ(test::titlesWithMnemonics(menu.get()), QStringList());
    QStringList shown;
    // The two hotkeys given above are the first two actions; the fixed items after them are not of
    // interest here.
    for (const QAction *action : menu->actions().first(2))
        shown << test::shownTitle(action->text());
    EXPECT_EQ(shown, QStringList({QStringLiteral("Capture & OCR    Alt+O"),
                                  QStringLiteral("Capture & Translate    Alt+T")}));
}

/*
 * Checks that the items of the overlay's More menu carry their shortcuts, in the real menu and
 * through moreItemTitle alone. The first test drives an overlay from selection to open menu, then
 * uses Escape twice to see who gets the key. Both tests clear a shortcut in Prefs and later undo
 * that with nullopt.
 */
#include "overlay/MoreMenu.h"
#include "core/HotKeys.h"
#include "core/Localization.h"
#include "hud/HUDPanel.h"
#include "hud/IconButton.h"
#include "overlay/OverlayOptionsFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

using namespace vistrel;
using namespace vistrel::test;
using vistrel::options::moreItemTitle;

namespace {

using MoreMenuTest = OverlayOptionsTest;

// Null when no popup is up or the popup is not a QMenu, so the test can poll it for opening and
// closing alike.
QMenu *openMenu()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

} // namespace

TEST_F(MoreMenuTest, ItemsShowTheirShortcutsAndClosingTheMenuLeavesTheKeysWithTheOverlay)
{
    bool framed = false;
    HandOffs::shared().shell = [&framed](const QImage &, qreal) { framed = true; };
    // Cleared before the menu is built, so one item must show its bare title beside two with
    // shortcuts.
    Prefs::setHotKey(HotKeys::record().id, HotKeyTriple{-1, 0, QStringLiteral("未设置")});
    desktop();
    ASSERT_TRUE(moveTo({500, 400}));
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    OverlayView *view = session->focusedView();
    ASSERT_TRUE(drag({300, 200}, {700, 500}));
    ASSERT_TRUE(waitUntil([&] { return view->toolbar()->isVisible(); }));

    IconButton *more = view->moreButton();
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->isEnabled());
    ASSERT_TRUE(clickOn(more));
    ASSERT_TRUE(waitUntil([] { return openMenu() && openMenu()->isVisible(); }));
    const QList<QAction *> items = openMenu()->actions();
    // A fatal check, since the lines below index items 0 to 2.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(),
              L(QStringLiteral("长截图")) + QStringLiteral("    ") + HotKeys::longShot().display());
    EXPECT_EQ(items[1]->text(), L(QStringLiteral("录屏"))); // its shortcut was cleared
    EXPECT_EQ(items[2]->text(),
              L(QStringLiteral("带壳截图")) + QStringLiteral("    ") + HotKeys::shell().display());

    // Escape closes the menu only; the next Escape reaches the overlay and ends the capture.
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([] { return openMenu() == nullptr; }));
    EXPECT_NE(CaptureSession::current(), nullptr);
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitForEnd());
    // Neither Escape may have set off the shell hand-off.
    EXPECT_FALSE(framed);
    Prefs::setHotKey(HotKeys::record().id, std::nullopt);
}

TEST(OptionsRowTest, MoreItemsShowTheirShortcutOnlyWhenTheyHaveOne)
{
    EXPECT_EQ(moreItemTitle(QStringLiteral("录屏"), QStringLiteral("Alt+V"), true),
              QStringLiteral("录屏    Alt+V"));
    // The flag decides, not the text: with false, 未设置 is dropped along with the four spaces.
    EXPECT_EQ(moreItemTitle(QStringLiteral("录屏"), QStringLiteral("未设置"), false),
              QStringLiteral("录屏"));

    const HotKeyDef &shell = HotKeys::shell();
    Prefs::setHotKey(shell.id, HotKeyTriple{-1, 0, QStringLiteral("未设置")});
    EXPECT_EQ(moreItemTitle(QStringLiteral("带壳截图"), shell), QStringLiteral("带壳截图"));
    // With the cleared setting removed, the same call appends the shortcut again.
    Prefs::setHotKey(shell.id, std::nullopt);
    EXPECT_EQ(moreItemTitle(QStringLiteral("带壳截图"), shell),
              QStringLiteral("带壳截图    ") + shell.display());
}

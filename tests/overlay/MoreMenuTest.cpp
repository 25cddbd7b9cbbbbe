#include "overlay/MoreMenu.h"

#include "core/HotKeys.h"
#include "core/Prefs.h"

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::options;

TEST(OptionsRowTest, MoreItemsShowTheirShortcutOnlyWhenTheyHaveOne)
{
    EXPECT_EQ(moreItemTitle(QStringLiteral("录屏"), QStringLiteral("Alt+V"), true),
              QStringLiteral("录屏    Alt+V"));
    EXPECT_EQ(moreItemTitle(QStringLiteral("录屏"), QStringLiteral("未设置"), false),
              QStringLiteral("录屏"));

    const HotKeyDef &shell = HotKeys::shell();
    Prefs::setHotKey(shell.id, HotKeyTriple{-1, 0, QStringLiteral("未设置")});
    EXPECT_EQ(moreItemTitle(QStringLiteral("带壳截图"), shell), QStringLiteral("带壳截图"));
    Prefs::setHotKey(shell.id, std::nullopt);
    EXPECT_EQ(moreItemTitle(QStringLiteral("带壳截图"), shell),
              QStringLiteral("带壳截图    ") + shell.display());
}

// The shortcut recorder on a real X server: keys come from xdotool through the server, while
// the program's global hotkeys are grabbed as in the running application.
#include "SettingsFixture.h"

#include "core/Localization.h"

using namespace vistrel;
using namespace vistrel::test;

namespace {

using HotKeyRecorderTest = SettingsFixture;

const QString listeningTitle = QStringLiteral("请按快捷键…");
const QString needModifierTitle = QStringLiteral("要带 Ctrl、Alt、Shift、Super 之一");

} // namespace

// Recording Alt+S for the capture action stores it in its Linux form and moves the global
// hotkey: afterwards Alt+S runs the capture and Alt+A no longer does.
TEST_F(HotKeyRecorderTest, RecordedShortcutReplacesTheGlobalHotkey)
{
    ASSERT_TRUE(refused_.isEmpty()) << refused_.join(", ").toStdString();
    openWindow();
    HotKeyRecorder *capture = recorder("capture");
    ASSERT_EQ(capture->text(), QStringLiteral("Alt+A"));

    capture->click();
    EXPECT_TRUE(capture->listening());
    EXPECT_EQ(capture->text(), listeningTitle);

    // A bare letter asks for a modifier and stores nothing.
    press("s");
    ASSERT_TRUE(waitUntil([&] { return capture->text() == needModifierTitle; }));
    EXPECT_TRUE(capture->listening());
    EXPECT_TRUE(stored("hotkey.capture").isUndefined());
    EXPECT_EQ(changed_, 0);

    press("alt+s");
    ASSERT_TRUE(waitUntil([&] { return !capture->listening(); }));
    EXPECT_EQ(stored("hotkey.capture").toString(), QStringLiteral("1,2048,Alt+S"));
    EXPECT_EQ(capture->text(), QStringLiteral("Alt+S"));
    EXPECT_EQ(changed_, 1);
    EXPECT_TRUE(refused_.isEmpty());

    // The application registered the hotkeys again on the notification.
    press("alt+a");
    press("alt+s");
    ASSERT_TRUE(waitUntil([&] { return presses_["capture"] == 1; }));
    EXPECT_EQ(presses_["capture"], 1); // Alt+A, pressed first, did nothing
}

// While listening, the program's own global shortcuts are released: pressing one records it
// instead of running its action.
TEST_F(HotKeyRecorderTest, ListeningReceivesTheProgramsOwnHotkeys)
{
    openWindow();
    press("alt+x"); // the "last region" hotkey works before
    ASSERT_TRUE(waitUntil([&] { return presses_["last"] == 1; }));

    HotKeyRecorder *board = recorder("board");
    board->click();
    press("alt+x");
    ASSERT_TRUE(waitUntil([&] { return !board->listening(); }));
    EXPECT_EQ(stored("hotkey.board").toString(), QStringLiteral("7,2048,Alt+X"));
    EXPECT_EQ(presses_["last"], 1);
    // Both now claim Alt+X: the first keeps it, and the toast says it was set twice (no
    // other program holds it).
    EXPECT_TRUE(refused_.isEmpty());
    EXPECT_EQ(HotKeys::repeated(), QStringList{QStringLiteral("Alt+X")});
}

TEST_F(HotKeyRecorderTest, KeysFromTheServerGiveTheStoredTriple)
{
    openWindow();
    HotKeyRecorder *delay = recorder("delay");
    struct Case {
        const char *keys;
        const char *stored; // "" = unchanged (the override set before stays)
        const char *title;
    };
    const Case cases[] = {
        {"F5", "96,0,F5", "F5"},
        {"ctrl+F5", "96,4096,Ctrl+F5", "Ctrl+F5"},
        {"super+shift+1", "18,768,Shift+Super+!", "Shift+Super+!"},
        {"ctrl+BackSpace", "51,4096,Ctrl+Backspace", "Ctrl+Backspace"},
        {"ctrl+Left", "123,4096,Ctrl+←", "Ctrl+←"},
        {"BackSpace", "-1,0,未设置", "未设置"},
        {"Delete", "-1,0,未设置", "未设置"},
        {"Escape", "", "Alt+Q"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Prefs::setHotKey(QStringLiteral("delay"), HotKeyTriple{12, 2048, QStringLiteral("Alt+Q")});
        delay->refreshTitle();
        const int changedBefore = changed_;
        delay->click();
        ASSERT_TRUE(delay->listening());
        press(c.keys);
        ASSERT_TRUE(waitUntil([&] { return !delay->listening(); }));
        const QString expected =
            *c.stored ? QString::fromUtf8(c.stored) : QStringLiteral("12,2048,Alt+Q");
        EXPECT_EQ(stored("hotkey.delay").toString(), expected);
        EXPECT_EQ(delay->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(changed_, changedBefore + 1); // every stop announces, Escape included
    }
}

TEST_F(HotKeyRecorderTest, ModifierAloneKeepsListening)
{
    openWindow();
    HotKeyRecorder *ocr = recorder("ocr");
    ocr->click();
    press("shift");
    press("ctrl");
    press("super");
    // The next key shows that the modifiers before it changed nothing.
    press("b");
    ASSERT_TRUE(waitUntil([&] { return ocr->text() == needModifierTitle; }));
    EXPECT_TRUE(ocr->listening());
    EXPECT_EQ(changed_, 0);
    press("Escape");
    ASSERT_TRUE(waitUntil([&] { return !ocr->listening(); }));
    EXPECT_EQ(ocr->text(), QStringLiteral("Alt+O"));
    EXPECT_TRUE(stored("hotkey.ocr").isUndefined());
}

TEST_F(HotKeyRecorderTest, OneRecorderListensAtATime)
{
    openWindow();
    HotKeyRecorder *capture = recorder("capture");
    HotKeyRecorder *shell = recorder("shell");
    capture->click();
    capture->click(); // again: nothing changes, nothing is announced
    EXPECT_TRUE(capture->listening());
    EXPECT_EQ(changed_, 0);

    shell->click();
    EXPECT_FALSE(capture->listening());
    EXPECT_EQ(capture->text(), QStringLiteral("Alt+A"));
    EXPECT_TRUE(shell->listening());
    EXPECT_EQ(changed_, 1);

    // The hotkeys stay released for the new listener: Alt+A reaches it, not the capture.
    press("alt+a");
    ASSERT_TRUE(waitUntil([&] { return !shell->listening(); }));
    EXPECT_EQ(stored("hotkey.shell").toString(), QStringLiteral("0,2048,Alt+A"));
    EXPECT_EQ(presses_["capture"], 0);
    EXPECT_TRUE(stored("hotkey.capture").isUndefined());
}

TEST_F(HotKeyRecorderTest, ClosingTheWindowEndsListeningWithoutStoring)
{
    SettingsWindow &settings = openWindow();
    HotKeyRecorder *capture = recorder("capture");
    capture->click();
    ASSERT_TRUE(capture->listening());

    settings.window()->close();
    EXPECT_FALSE(capture->listening());
    EXPECT_FALSE(settings.window()->isVisible());
    EXPECT_TRUE(stored("hotkey.capture").isUndefined());
    EXPECT_EQ(capture->text(), QStringLiteral("Alt+A"));
    // Every recorder stops and announces once.
    EXPECT_EQ(changed_, int(HotKeys::all().size()));

    // The hotkeys are back: Alt+A captures again.
    press("alt+a");
    EXPECT_TRUE(waitUntil([&] { return presses_["capture"] == 1; }));
}

TEST_F(HotKeyRecorderTest, ResetRestoresEveryDefaultAndAnnouncesOnce)
{
    Prefs::setHotKey(QStringLiteral("capture"), HotKeyTriple{1, 2048, QStringLiteral("Alt+S")});
    Prefs::setHotKey(QStringLiteral("record"), HotKeyTriple{-1, 0, QStringLiteral("未设置")});
    openWindow();
    ASSERT_EQ(recorder("capture")->text(), QStringLiteral("Alt+S"));
    ASSERT_EQ(recorder("record")->text(), QStringLiteral("未设置"));

    control<QPushButton>("resetHotKeys")->click();
    EXPECT_EQ(changed_, 1);
    for (const HotKeyDef &def : HotKeys::all()) {
        EXPECT_TRUE(stored(QStringLiteral("hotkey.") + def.id).isUndefined())
            << def.id.toStdString();
        EXPECT_EQ(recorder(def.id.toUtf8().constData())->text(), def.defaultDisplay);
    }
    press("alt+v");
    EXPECT_TRUE(waitUntil([&] { return presses_["record"] == 1; }));
}

TEST_F(HotKeyRecorderTest, ClearedShortcutReadsNotSetInTheInterfaceLanguage)
{
    AppLanguages::setCurrentForTesting(AppLanguage::en);
    Prefs::setHotKey(QStringLiteral("window"), HotKeyTriple{-1, 0, QStringLiteral("未设置")});
    openWindow();
    EXPECT_EQ(recorder("window")->text(), L(QStringLiteral("未设置")));
    EXPECT_NE(recorder("window")->text(), QStringLiteral("未设置"));
}

#include "platform/HotKeyCenter.h"
#include "core/CarbonKeys.h"
#include "core/HotKeys.h"
#include "core/Prefs.h"
#include "platform/HotKeyGrabber.h"
#include "support/TestSupport.h"
#include "support/X11Client.h"

#include <X11/keysym.h>

#include <QCoreApplication>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace vistrel;
using vistrel::test::waitUntil;
using vistrel::test::X11Client;
using vistrel::test::xdotoolStatus;

namespace {

constexpr qint64 keyA = 0, keyX = 7, keyG = 5, keyS = 1, keyEscape = 53;
constexpr uint16_t altMask = XCB_MOD_MASK_1, numLockMask = XCB_MOD_MASK_2;

// Runs a clean-up when the test ends, also after a failed assertion, so that the X server
// that the other tests share is left as it was.
struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
};

// Lets queued hotkey actions run, so a test can tell that nothing more is coming.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A registry of its own on a fresh X connection; its grabs end with it.
class HotKeyCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto grabber = createX11HotKeyGrabber();
        ASSERT_TRUE(grabber) << "no X server";
        grabber_ = grabber.get();
        center_ = std::make_unique<HotKeyCenter>(std::move(grabber));
    }

    // Registers a key whose presses are counted in counts_[name].
    std::optional<quint32> add(const char *name, qint64 keyCode, qint64 modifiers)
    {
        const std::optional<KeyCombo> combo = keyComboFromStored(keyCode, modifiers);
        EXPECT_TRUE(combo) << keyCode;
        return combo ? add(name, *combo) : std::nullopt;
    }
    std::optional<quint32> add(const char *name, const KeyCombo &combo)
    {
        return center_->registerKey(combo, [this, name] { ++counts_[name]; });
    }

    HotKeyGrabber *grabber_ = nullptr;
    std::unique_ptr<HotKeyCenter> center_;
    std::map<std::string, int> counts_;
};

} // namespace

TEST_F(HotKeyCenterTest, PressRunsTheActionWhateverLockKeysAreOn)
{
    ASSERT_TRUE(add("a", keyA, CarbonAlt));
    X11Client client;
    ASSERT_EQ(client.modifierState() & (XCB_MOD_MASK_LOCK | numLockMask), 0);
    Restore locksOff{[&] {
        if (client.modifierState() & numLockMask)
            xdotoolStatus({"key", "Num_Lock"});
        if (client.modifierState() & XCB_MOD_MASK_LOCK)
            xdotoolStatus({"key", "Caps_Lock"});
    }};

    struct LockCase {
        const char *locks;          // keys toggled before the press (and again after)
        uint16_t expectedLockState; // the lock bits then on
    };
    const LockCase cases[] = {
        {"", 0},
        {"Num_Lock", numLockMask},
        {"Caps_Lock", XCB_MOD_MASK_LOCK},
        {"Num_Lock Caps_Lock", numLockMask | XCB_MOD_MASK_LOCK},
    };
    int expected = 0;
    for (const LockCase &c : cases) {
        SCOPED_TRACE(c.locks);
        const QStringList locks = QString::fromLatin1(c.locks).split(' ', Qt::SkipEmptyParts);
        for (const QString &lock : locks)
            ASSERT_EQ(xdotoolStatus({"key", lock}), 0);
        const auto lockState = [&] {
            return client.modifierState() & (XCB_MOD_MASK_LOCK | numLockMask);
        };
        ASSERT_TRUE(waitUntil([&] { return lockState() == c.expectedLockState; }));
        ASSERT_EQ(xdotoolStatus({"key", "alt+a"}), 0);
        ++expected;
        EXPECT_TRUE(waitUntil([&] { return counts_["a"] == expected; }));
        for (const QString &lock : locks)
            ASSERT_EQ(xdotoolStatus({"key", lock}), 0);
    }
    settle();
    EXPECT_EQ(counts_["a"], expected);
    EXPECT_TRUE(waitUntil(
        [&] { return (client.modifierState() & (XCB_MOD_MASK_LOCK | numLockMask)) == 0; }));
}

TEST_F(HotKeyCenterTest, OnlyTheExactModifiersFire)
{
    ASSERT_TRUE(add("ctrlShiftS", keyS, CarbonControl | CarbonShift));
    ASSERT_TRUE(add("superX", keyX, CarbonSuper));
    ASSERT_EQ(xdotoolStatus({"key", "ctrl+s"}), 0);       // missing Shift
    ASSERT_EQ(xdotoolStatus({"key", "ctrl+shift+s"}), 0); // fires
    ASSERT_EQ(xdotoolStatus({"key", "super+x"}), 0);      // fires
    EXPECT_TRUE(waitUntil([&] { return counts_["ctrlShiftS"] == 1 && counts_["superX"] == 1; }));
    settle();
    EXPECT_EQ(counts_["ctrlShiftS"], 1);
}

TEST_F(HotKeyCenterTest, CombinationHeldByAnotherClientIsRefusedAndLeftWhole)
{
    X11Client other;
    const xcb_keycode_t a = other.keycodeOf(XK_a);
    ASSERT_NE(a, 0);
    // The other program holds Alt+A only with Num Lock on: our grab of plain Alt+A succeeds
    // first, so the refusal must undo it.
    ASSERT_TRUE(other.grabKey(a, altMask | numLockMask));

    EXPECT_FALSE(add("a", keyA, CarbonAlt));
    const auto x = add("x", keyX, CarbonAlt);
    EXPECT_TRUE(x);

    // Nothing of Alt+A stayed with us: the other client can take the plain variant too.
    EXPECT_TRUE(other.grabKey(a, altMask));
    other.ungrabKey(a, altMask);

    ASSERT_EQ(xdotoolStatus({"key", "alt+x"}), 0);
    EXPECT_TRUE(waitUntil([&] { return counts_["x"] == 1; }));
    EXPECT_EQ(counts_["a"], 0);
}

TEST_F(HotKeyCenterTest, CombinationAlreadyHeldHereIsRefused)
{
    const auto first = add("first", keyA, CarbonAlt);
    ASSERT_TRUE(first);
    EXPECT_FALSE(add("second", keyA, CarbonAlt));
    ASSERT_EQ(xdotoolStatus({"key", "alt+a"}), 0);
    EXPECT_TRUE(waitUntil([&] { return counts_["first"] == 1; }));
    settle();
    EXPECT_EQ(counts_["second"], 0);

    // Once released, the combination can be registered again.
    center_->unregister(*first);
    EXPECT_TRUE(add("second", keyA, CarbonAlt));
}

TEST_F(HotKeyCenterTest, IdsCountFromOneAndRefusalsUseThemUp)
{
    EXPECT_EQ(add("a", keyA, CarbonAlt), 1u);
    EXPECT_EQ(add("x", keyX, CarbonAlt), 2u);
    EXPECT_EQ(add("again", keyA, CarbonAlt), std::nullopt); // id 3
    EXPECT_EQ(add("g", keyG, CarbonAlt), 4u);
    // A key no keyboard has (the Unicode non-character U+FFFE): refused, and it uses an id.
    EXPECT_FALSE(add("noKey", KeyCombo{0x100fffe, {}}));
    EXPECT_EQ(add("s", keyS, CarbonAlt), 6u);
}

TEST_F(HotKeyCenterTest, ReleasedKeysDoNothingEvenWhenAlreadyQueued)
{
    ASSERT_TRUE(add("a", keyA, CarbonAlt));
    ASSERT_TRUE(add("escape", keyEscape, 0));
    // Unregister everything the moment the press arrives, before its action runs.
    bool seen = false;
    QObject::connect(grabber_, &HotKeyGrabber::pressed, center_.get(), [&] {
        seen = true;
        center_->unregisterAll();
    });
    ASSERT_EQ(xdotoolStatus({"key", "alt+a"}), 0);
    EXPECT_TRUE(waitUntil([&] { return seen; }));
    settle();
    EXPECT_EQ(counts_["a"], 0);

    // The key itself is free again: another client can grab it.
    X11Client other;
    EXPECT_TRUE(other.grabKey(other.keycodeOf(XK_Escape), 0));
}

TEST_F(HotKeyCenterTest, HeldKeyFiresOnce)
{
    ASSERT_TRUE(add("a", keyA, CarbonAlt));
    int repeats = 0;
    QObject::connect(grabber_, &HotKeyGrabber::repeated, center_.get(), [&] { ++repeats; });
    // A short repeat delay, so the server repeats the held key soon.
    Restore keysUp{[] {
        xdotoolStatus({"keyup", "a"});
        xdotoolStatus({"keyup", "alt"});
        test::runX11Tool(QStringLiteral("/usr/bin/xset"), {"r", "rate", "660", "25"});
    }};
    ASSERT_EQ(test::runX11Tool(QStringLiteral("/usr/bin/xset"), {"r", "rate", "100", "50"}), 0);
    ASSERT_EQ(xdotoolStatus({"keydown", "alt+a"}), 0);
    EXPECT_TRUE(waitUntil([&] { return repeats >= 3; }));
    keysUp.undo();
    keysUp.undo = [] {};
    ASSERT_EQ(xdotoolStatus({"key", "alt+a"}), 0);
    // Events arrive in order: when the second press has run, every repeat has been seen.
    EXPECT_TRUE(waitUntil([&] { return counts_["a"] >= 2; }));
    settle();
    EXPECT_EQ(counts_["a"], 2);
}

TEST_F(HotKeyCenterTest, KeyboardMappingChangeMovesTheGrab)
{
    X11Client client;
    const xcb_keycode_t a = client.keycodeOf(XK_a);
    const xcb_keycode_t q = client.keycodeOf(XK_q);
    ASSERT_TRUE(a && q);
    ASSERT_TRUE(add("a", keyA, CarbonAlt));

    bool remapped = false;
    QObject::connect(grabber_, &HotKeyGrabber::keyboardRemapped, center_.get(),
                     [&] { remapped = true; });
    auto swap = [&](xcb_keycode_t first, xcb_keycode_t second) {
        return test::runX11Tool(QStringLiteral("/usr/bin/xmodmap"),
                                {"-e", QStringLiteral("keycode %1 = q Q").arg(first), "-e",
                                 QStringLiteral("keycode %1 = a A").arg(second)});
    };
    Restore mapping{[&] { swap(q, a); }};
    ASSERT_EQ(swap(a, q), 0); // "a" now sits on the key that was "q"
    EXPECT_TRUE(waitUntil([&] { return remapped; }));
    EXPECT_EQ(client.keycodeOf(XK_a), q);

    ASSERT_EQ(xdotoolStatus({"key", "alt+a"}), 0);
    EXPECT_TRUE(waitUntil([&] { return counts_["a"] == 1; }));
    // The old key is no longer ours: another client can take Alt on it.
    EXPECT_TRUE(client.grabKey(a, altMask));
    client.ungrabKey(a, altMask);

    remapped = false;
    mapping.undo();
    mapping.undo = [] {};
    EXPECT_TRUE(waitUntil([&] { return remapped; }));
    EXPECT_EQ(client.keycodeOf(XK_a), a);
    ASSERT_EQ(xdotoolStatus({"key", "alt+a"}), 0);
    EXPECT_TRUE(waitUntil([&] { return counts_["a"] == 2; }));
}

// The server tells of a new keyboard map also when nothing our keys use has moved (another
// program changes a key we do not use; the first key a new input device sends). The grabs
// stay in place all the while: a combination left free for a moment loses the press that
// comes then, and another program may take it.
TEST_F(HotKeyCenterTest, KeyboardMapNoticeLeavesUnmovedGrabsInPlace)
{
    // Several hotkeys, as the program holds them; the one watched is grabbed last.
    const std::pair<const char *, qint64> keys[] = {{"a", 0}, {"s", 1}, {"d", 2}, {"f", 3},
                                                    {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7},
                                                    {"c", 8}, {"v", 9}};
    for (const auto &[name, code] : keys)
        ASSERT_TRUE(add(name, code, CarbonAlt)) << name;
    bool remapped = false;
    QObject::connect(grabber_, &HotKeyGrabber::keyboardRemapped, center_.get(),
                     [&] { remapped = true; });

    // A key without symbols that a mapping can be given to and taken from.
    X11Client client;
    const xcb_keycode_t spare = client.unusedKeycode();
    ASSERT_NE(spare, 0);
    const auto map = [&](const char *symbols) {
        return test::runX11Tool(QStringLiteral("/usr/bin/xmodmap"),
                                {"-e", QStringLiteral("keycode %1 = %2").arg(spare).arg(symbols)});
    };
    Restore mapping{[&] { map(""); }};

    // Another program tries to take Alt+V all the time.
    std::atomic<bool> watching{true};
    std::atomic<int> taken{0};
    std::thread other([&] {
        X11Client rival;
        const xcb_keycode_t v = rival.keycodeOf(XK_v);
        while (watching) {
            if (rival.grabKey(v, altMask)) {
                ++taken;
                rival.ungrabKey(v, altMask);
            }
        }
    });
    for (int i = 0; i < 10; ++i) {
        remapped = false;
        ASSERT_EQ(map(i % 2 == 0 ? "F35" : ""), 0);
        ASSERT_TRUE(waitUntil([&] { return remapped; }));
    }
    watching = false;
    other.join();
    EXPECT_EQ(taken, 0) << "Alt+V was free for a moment";

    ASSERT_EQ(xdotoolStatus({"key", "alt+v"}), 0);
    EXPECT_TRUE(waitUntil([&] { return counts_["v"] == 1; }));
}

TEST(HotKeysRegistration, RefusedShortcutsAreReportedAndTemporaryKeysSurvive)
{
    HotKeyCenter &center = HotKeyCenter::shared();
    Restore clear{[&] {
        center.unregisterAll();
        Prefs::setHotKey(HotKeys::fixedSize().id, std::nullopt);
        Prefs::setHotKey(HotKeys::ocr().id, std::nullopt);
    }};
    X11Client other;
    const xcb_keycode_t a = other.keycodeOf(XK_a);
    ASSERT_TRUE(other.grabKey(a, altMask)); // another program holds Alt+A

    int escapes = 0;
    const auto escape = center.registerKey(*keyComboFromStored(keyEscape, 0), [&] { ++escapes; });
    ASSERT_TRUE(escape);

    std::map<QString, int> fired;
    const auto actionFor = [&](const QString &id) { return [&fired, id] { ++fired[id]; }; };
    Prefs::setHotKey(HotKeys::fixedSize().id, HotKeyTriple{-1, 0, QStringLiteral("未设置")});
    Prefs::setHotKey(HotKeys::ocr().id, HotKeyTriple{keyS, CarbonControl | CarbonShift,
                                                     QStringLiteral("Ctrl+Shift+S")});

    EXPECT_EQ(HotKeys::registerAll(actionFor), QStringList{QStringLiteral("Alt+A")});
    // Registering again releases the previous set first, so nothing is refused twice over.
    EXPECT_EQ(HotKeys::registerAll(actionFor), QStringList{QStringLiteral("Alt+A")});
    EXPECT_TRUE(center.isRegistered(*escape));

    ASSERT_EQ(xdotoolStatus({"key", "alt+x"}), 0);
    ASSERT_EQ(xdotoolStatus({"key", "ctrl+shift+s"}), 0);
    ASSERT_EQ(xdotoolStatus({"key", "alt+g"}), 0); // cleared shortcut: not registered
    ASSERT_EQ(xdotoolStatus({"key", "Escape"}), 0);
    EXPECT_TRUE(waitUntil([&] { return escapes == 1; }));
    settle();
    EXPECT_EQ(fired["last"], 1);
    EXPECT_EQ(fired["ocr"], 1);
    EXPECT_EQ(fired["fixed"], 0);
    EXPECT_EQ(fired["capture"], 0);

    HotKeys::unregisterAll();
    EXPECT_TRUE(center.isRegistered(*escape));
    center.unregisterAll();
    EXPECT_FALSE(center.isRegistered(*escape));
}

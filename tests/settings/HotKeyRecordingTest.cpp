#include "settings/HotKeyRecording.h"

#include "core/AppLanguage.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifier alt = Qt::AltModifier, ctrl = Qt::ControlModifier,
                               shift = Qt::ShiftModifier, super = Qt::MetaModifier;

QString describe(const RecordOutcome &outcome)
{
    switch (outcome.step) {
    case RecordStep::ignore:
        return QStringLiteral("ignore");
    case RecordStep::clear:
        return QStringLiteral("clear ");
    case RecordStep::cancel:
        return QStringLiteral("cancel");
    case RecordStep::needModifier:
        return QStringLiteral("needModifier");
    case RecordStep::unusable:
        return QStringLiteral("unusable");
    case RecordStep::accept:
        return QStringLiteral("accept ");
    }
    return {};
}

QString describeTriple(const RecordOutcome &outcome)
{
    if (outcome.step != RecordStep::accept && outcome.step != RecordStep::clear)
        return describe(outcome);
    return describe(outcome) + QString::number(outcome.triple.keyCode) + u',' +
           QString::number(outcome.triple.modifiers) + u',' + outcome.triple.display;
}

struct LanguageScope {
    explicit LanguageScope(AppLanguage language) { AppLanguages::setCurrentForTesting(language); }
    ~LanguageScope() { AppLanguages::setCurrentForTesting(std::nullopt); }
};

} // namespace

// Key presses as the recorder sees them: the key's keysym alone and with Shift (first layout,
// US here) and the modifiers held; what it stores, as "keyCode,mask,display".
TEST(HotKeyRecording, KeyPressesGiveTheStoredTriple)
{
    LanguageScope chinese(AppLanguage::zh);
    struct Case {
        quint32 base;
        quint32 shifted;
        Qt::KeyboardModifiers mods;
        const char *expected;
    };
    const Case cases[] = {
        {XK_s, XK_S, alt, "accept 1,2048,Alt+S"},
        {XK_a, XK_A, alt, "accept 0,2048,Alt+A"},
        {XK_a, XK_A, ctrl | alt | shift | super, "accept 0,6912,Ctrl+Alt+Shift+Super+A"},
        {XK_s, XK_S, super | shift, "accept 1,768,Shift+Super+S"},
        // With Shift the name is what the key types with Shift; the code stays the key's.
        {XK_1, XK_exclam, shift | super, "accept 18,768,Shift+Super+!"},
        {XK_1, XK_exclam, super, "accept 18,256,Super+1"},
        {XK_comma, XK_less, ctrl, "accept 43,4096,Ctrl+,"},
        {XK_bracketleft, XK_braceleft, ctrl | shift, "accept 33,4608,Ctrl+Shift+{"},
        // F1 to F12 need no modifier.
        {XK_F5, XK_F5, none, "accept 96,0,F5"},
        {XK_F5, XK_F5, ctrl, "accept 96,4096,Ctrl+F5"},
        {XK_F1, XK_F1, none, "accept 122,0,F1"},
        {XK_F12, XK_F12, none, "accept 111,0,F12"},
        // Keys with names of their own.
        {XK_space, XK_space, alt, "accept 49,2048,Alt+空格"},
        {XK_Return, XK_Return, ctrl, "accept 36,4096,Ctrl+Return"},
        {XK_Tab, XK_ISO_Left_Tab, alt | shift, "accept 48,2560,Alt+Shift+Tab"},
        {XK_Left, XK_Left, ctrl, "accept 123,4096,Ctrl+←"},
        {XK_Right, XK_Right, ctrl, "accept 124,4096,Ctrl+→"},
        {XK_Up, XK_Up, super, "accept 126,256,Super+↑"},
        {XK_Down, XK_Down, super, "accept 125,256,Super+↓"},
        // Keys that type nothing visible are named after the key.
        {XK_BackSpace, XK_BackSpace, ctrl, "accept 51,4096,Ctrl+Backspace"},
        {XK_Delete, XK_Delete, alt, "accept 117,2048,Alt+Delete"},
        {XK_Escape, XK_Escape, shift, "accept 53,512,Shift+Esc"},
        {XK_Home, XK_Home, ctrl, "accept 115,4096,Ctrl+Home"},
        {XK_KP_Add, XK_KP_Add, ctrl, "accept 69,4096,Ctrl++"},
        // Lock and keypad flags do not count as modifiers.
        {XK_a, XK_A, Qt::KeypadModifier | Qt::GroupSwitchModifier, "needModifier"},
        // Alone.
        {XK_BackSpace, XK_BackSpace, none, "clear -1,0,未设置"},
        {XK_Delete, XK_Delete, none, "clear -1,0,未设置"},
        {XK_Escape, XK_Escape, none, "cancel"},
        {XK_a, XK_A, none, "needModifier"},
        {XK_space, XK_space, none, "needModifier"},
        {XK_Return, XK_Return, none, "needModifier"},
        {XK_Tab, XK_ISO_Left_Tab, none, "needModifier"},
        {XK_Left, XK_Left, none, "needModifier"},
        {XK_F13, XK_F13, none, "needModifier"},
        // Shift alone is no modifier for this rule either.
        {XK_a, XK_A, shift, "accept 0,512,Shift+A"},
        // Modifier keys by themselves are not shortcuts.
        {XK_Alt_L, XK_Meta_L, alt, "ignore"},
        {XK_Shift_L, XK_Shift_L, shift, "ignore"},
        {XK_Control_R, XK_Control_R, ctrl, "ignore"},
        {XK_Super_L, XK_Super_L, super, "ignore"},
        {XK_ISO_Level3_Shift, XK_ISO_Level3_Shift, none, "ignore"},
        {XK_Caps_Lock, XK_Caps_Lock, none, "ignore"},
        {XK_Num_Lock, XK_Num_Lock, none, "ignore"},
        // Keys that the stored form cannot express.
        {XK_Print, XK_Print, ctrl, "unusable"},
        {XK_Menu, XK_Menu, none, "unusable"},
        {XK_odiaeresis, XK_Odiaeresis, ctrl, "unusable"},
    };
    for (const Case &c : cases) {
        const RecordOutcome outcome = recordKeyPress(c.base, c.shifted, c.mods);
        EXPECT_EQ(describeTriple(outcome).toStdString(), std::string(c.expected))
            << "keysym 0x" << std::hex << c.base << " mods 0x" << c.mods.toInt();
    }
}

TEST(HotKeyRecording, SpaceIsNamedInTheInterfaceLanguage)
{
    struct Case {
        AppLanguage language;
        const char *display;
    };
    for (const Case &c : {Case{AppLanguage::zh, "Alt+空格"}, Case{AppLanguage::en, "Alt+Space"},
                          Case{AppLanguage::ja, "Alt+スペース"}}) {
        LanguageScope scope(c.language);
        EXPECT_EQ(recordKeyPress(XK_space, XK_space, alt).triple.display,
                  QString::fromUtf8(c.display));
        // Every other name is the same in all languages; the cleared text is never translated.
        EXPECT_EQ(recordKeyPress(XK_Return, XK_Return, alt).triple.display,
                  QStringLiteral("Alt+Return"));
        EXPECT_EQ(recordKeyPress(XK_BackSpace, XK_BackSpace, none).triple.display,
                  QStringLiteral("未设置"));
    }
}

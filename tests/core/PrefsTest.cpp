/*
 * Checks the typed preference accessors on top of the process-wide store. Values go in through a
 * setter or are planted straight into the store as raw JSON, then come out through a getter, which
 * falls back to a default when the stored value is missing or unusable. Planting raw values is how
 * the tests reach states the setters would not produce. Because the store is shared, the fixture
 * empties it around each test, and loops over several cases either clear it or overwrite the same
 * key.
 */
#include "core/Prefs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// Every test starts from an empty preferences store.
class PrefsTest : public ::testing::Test {
protected:
    // Clearing on both sides covers both directions: settings left by other tests that use the
    // shared store, and settings this test would leave to the next.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const QString &key : store().keys())
            store().remove(key);
    }
    static PrefStore &store() { return PrefStore::shared(); }
    // Asks the platform for the folder in the same words on each call. A test below deletes this
    // folder with everything in it, so the test environment must point it at a throwaway place.
    static QString desktop()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    }
};

} // namespace

TEST_F(PrefsTest, AFreshStoreReadsTheDefaults)
{
    // With nothing stored, every value here comes from a fallback. Changing a default changes what
    // users see who never touched that setting, so it should be a deliberate edit in both places.
    EXPECT_EQ(Prefs::saveDir(), desktop());
    EXPECT_FALSE(Prefs::showCursor());
    EXPECT_TRUE(Prefs::recordSystemAudio());
    EXPECT_FALSE(Prefs::recordMic());
    EXPECT_TRUE(Prefs::recordClicks());
    EXPECT_FALSE(Prefs::autoSave());
    EXPECT_EQ(Prefs::cornerRadius(), 0);
    EXPECT_FALSE(Prefs::shadow());
    EXPECT_EQ(Prefs::shadowSize(), 18);
    EXPECT_EQ(Prefs::shadowColor(), QColor(Qt::black));
    EXPECT_EQ(Prefs::presetWidth(), 400);
    EXPECT_EQ(Prefs::presetHeight(), 300);
    EXPECT_EQ(Prefs::colorFormat(), 0);
    EXPECT_EQ(Prefs::exportFormat(), 0);
    EXPECT_EQ(Prefs::jpegQuality(), 0.9);
    EXPECT_FALSE(Prefs::openWithApp());
    EXPECT_FALSE(Prefs::sketch());
    EXPECT_EQ(Prefs::arrowHead(), 0);
    EXPECT_EQ(Prefs::fill(), 0);
    EXPECT_EQ(Prefs::opacity(), 1.0);
    EXPECT_EQ(Prefs::numberStyle(), 0);
    EXPECT_TRUE(Prefs::numberText());
    EXPECT_TRUE(Prefs::magnifier());
    EXPECT_EQ(Prefs::delaySeconds(), 3);
    EXPECT_EQ(Prefs::colorIndex(), 0);
    // Not all the index defaults are zero: the two sizes start at 1 and the text style at 2.
    EXPECT_EQ(Prefs::sizeIndex(), 1);
    EXPECT_EQ(Prefs::textStyle(), 2);
    EXPECT_EQ(Prefs::textFont(), 0);
    EXPECT_EQ(Prefs::textSizeIndex(), 1);
    // Optional settings have no default value; an empty optional stands for "never set".
    EXPECT_FALSE(Prefs::lastRegion());
    EXPECT_EQ(Prefs::aiProvider(), AIProvider::gemini);
    EXPECT_EQ(Prefs::aiBaseURL(), AIProviders::defaultBase(AIProvider::gemini));
    EXPECT_EQ(Prefs::aiModel(), "gemini-3.1-flash-image");
    EXPECT_EQ(Prefs::aiLastPrompt(), "");
    EXPECT_EQ(Prefs::aiKey(), "");
    EXPECT_FALSE(Prefs::hotKey("capture"));
    EXPECT_TRUE(store().keys().isEmpty()); // reading writes nothing
}

TEST_F(PrefsTest, EachSetterStoresItsKeyWithTheValueKindAndReadsBack)
{
    // A row holds the key a setter must use, the setter call, the exact JSON expected in the store
    // and a check through the getter. Keys and JSON forms are what existing files contain, so
    // altering either would orphan saved settings. The written values all differ from the
    // defaults, so a getter that ignored the store would fail its row.
    struct Case {
        const char *key;
        std::function<void()> write;
        QJsonValue stored;
        std::function<bool()> readsBack;
    };
    const Case cases[] = {
        {"showCursor", [] { Prefs::setShowCursor(true); }, true,
         [] { return Prefs::showCursor(); }},
        {"recordSystemAudio", [] { Prefs::setRecordSystemAudio(false); }, false,
         [] { return !Prefs::recordSystemAudio(); }},
        {"recordMic", [] { Prefs::setRecordMic(true); }, true, [] { return Prefs::recordMic(); }},
        {"recordClicks", [] { Prefs::setRecordClicks(false); }, false,
         [] { return !Prefs::recordClicks(); }},
        {"autoSave", [] { Prefs::setAutoSave(true); }, true, [] { return Prefs::autoSave(); }},
        {"corner", [] { Prefs::setCornerRadius(12.5); }, 12.5,
         [] { return Prefs::cornerRadius() == 12.5; }},
        {"shadow", [] { Prefs::setShadow(true); }, true, [] { return Prefs::shadow(); }},
        {"shadowSize", [] { Prefs::setShadowSize(24); }, 24.0,
         [] { return Prefs::shadowSize() == 24; }},
        {"shadowColor", [] { Prefs::setShadowColor(QColor(0x11, 0x22, 0x33)); }, "#112233",
         [] { return Prefs::shadowColor() == QColor(0x11, 0x22, 0x33); }},
        {"presetW", [] { Prefs::setPresetWidth(1280); }, 1280,
         [] { return Prefs::presetWidth() == 1280; }},
        {"presetH", [] { Prefs::setPresetHeight(720); }, 720,
         [] { return Prefs::presetHeight() == 720; }},
        {"colorFormat", [] { Prefs::setColorFormat(4); }, 4,
         [] { return Prefs::colorFormat() == 4; }},
        {"exportFormat", [] { Prefs::setExportFormat(2); }, 2,
         [] { return Prefs::exportFormat() == 2; }},
        {"jpegQuality", [] { Prefs::setJpegQuality(0.75); }, 0.75,
         [] { return Prefs::jpegQuality() == 0.75; }},
        {"openWithApp", [] { Prefs::setOpenWithApp(QString("org.gnome.eog.desktop")); },
         "org.gnome.eog.desktop",
         [] { return Prefs::openWithApp() == QString("org.gnome.eog.desktop"); }},
        {"sketch", [] { Prefs::setSketch(true); }, true, [] { return Prefs::sketch(); }},
        {"arrowHead", [] { Prefs::setArrowHead(2); }, 2, [] { return Prefs::arrowHead() == 2; }},
        {"shapeFill", [] { Prefs::setFill(2); }, 2, [] { return Prefs::fill() == 2; }},
        {"opacity", [] { Prefs::setOpacity(0.5); }, 0.5, [] { return Prefs::opacity() == 0.5; }},
        {"numberStyle", [] { Prefs::setNumberStyle(3); }, 3,
         [] { return Prefs::numberStyle() == 3; }},
        {"numberText", [] { Prefs::setNumberText(false); }, false,
         [] { return !Prefs::numberText(); }},
        {"magnifier", [] { Prefs::setMagnifier(false); }, false,
         [] { return !Prefs::magnifier(); }},
        {"delay", [] { Prefs::setDelaySeconds(10); }, 10,
         [] { return Prefs::delaySeconds() == 10; }},
        {"colorIndex", [] { Prefs::setColorIndex(7); }, 7, [] { return Prefs::colorIndex() == 7; }},
        {"sizeIndex", [] { Prefs::setSizeIndex(0); }, 0, [] { return Prefs::sizeIndex() == 0; }},
        {"textStyle", [] { Prefs::setTextStyle(0); }, 0, [] { return Prefs::textStyle() == 0; }},
        {"textFont", [] { Prefs::setTextFont(4); }, 4, [] { return Prefs::textFont() == 4; }},
        {"textSizeIndex", [] { Prefs::setTextSizeIndex(3); }, 3,
         [] { return Prefs::textSizeIndex() == 3; }},
        {"lastRegion",
         [] {
             // Stored as a single text and not as a JSON list: display first, then the rectangle,
             // with whole reals keeping their ".0".
             Prefs::setLastRegion(LastRegion{1, QRectF(120, 80, 640, 360)});
         },
         "1,120.0,80.0,640.0,360.0",
         [] {
             return Prefs::lastRegion() == LastRegion{1, QRectF(120, 80, 640, 360)};
         }},
        {"aiProvider", [] { Prefs::setAiProvider(AIProvider::doubao); }, "doubao",
         [] { return Prefs::aiProvider() == AIProvider::doubao; }},
        {"aiLastPrompt", [] { Prefs::setAiLastPrompt("保持文字不变"); }, "保持文字不变",
         [] { return Prefs::aiLastPrompt() == "保持文字不变"; }},
        {"hotkey.capture",
         [] {
             // The action name becomes part of the key, here "hotkey.capture", so each action has
             // its own entry.
             Prefs::setHotKey("capture", HotKeyTriple{0, 2048, "Alt+A"});
         },
         "0,2048,Alt+A",
         [] {
             return Prefs::hotKey("capture") == HotKeyTriple{0, 2048, "Alt+A"};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Starting each row from an empty store lets the next check demand exactly one key, which
        // also catches a setter that writes something extra.
        clear();
        c.write();
        EXPECT_EQ(store().keys(), QStringList{c.key});
        EXPECT_EQ(store().value(c.key), c.stored);
        // Names the JSON kind on its own. Integers and reals are both Double here, so this
        // separates numbers from text and Booleans but not 24 from 24.0.
        EXPECT_EQ(store().value(c.key).type(), c.stored.type());
        EXPECT_TRUE(c.readsBack());
    }
}

TEST_F(PrefsTest, TypedReadingsIgnoreOtherKindsWhilePlatformReadingsConvert)
{
    // Which family a setting belongs to decides what a value of the wrong kind does: typed
    // settings drop back to their default, platform settings convert it. Moving a getter from one
    // family to the other would change how existing files are read.
    store().setValue("presetW", "500");     // typed: a text is not an integer
    store().setValue("colorFormat", "3");   // platform: a numeric text converts
    store().setValue("presetH", 480.0);     // a whole real is an integer
    store().setValue("delay", 2.5);         // a fraction is not
    store().setValue("recordClicks", 0);    // typed Boolean: a number is not a Boolean
    store().setValue("showCursor", "1");    // platform Boolean: numeric text converts
    store().setValue("autoSave", 2);        // platform Boolean: non-zero number
    store().setValue("jpegQuality", "0.5"); // typed real: text is not a number
    store().setValue("opacity", 1);         // typed real: any number
    store().setValue("arrowHead", true);    // platform integer of a Boolean
    // Provider names are stored as text, so a number selects none of them and Gemini is used.
    store().setValue("aiProvider", 5);

    // The default of 400, not the 500 in the text.
    EXPECT_EQ(Prefs::presetWidth(), 400);
    EXPECT_EQ(Prefs::colorFormat(), 3);
    EXPECT_EQ(Prefs::presetHeight(), 480);
    // This 3 is the default and not 2.5 rounded up: a fraction is refused as an integer.
    EXPECT_EQ(Prefs::delaySeconds(), 3);
    // Converting the stored 0 would give false, so true shows that the value was passed over in
    // favour of the default.
    EXPECT_TRUE(Prefs::recordClicks());
    EXPECT_TRUE(Prefs::showCursor());
    EXPECT_TRUE(Prefs::autoSave());
    EXPECT_EQ(Prefs::jpegQuality(), 0.9);
    EXPECT_EQ(Prefs::opacity(), 1.0);
    EXPECT_EQ(Prefs::arrowHead(), 1);
    EXPECT_EQ(Prefs::aiProvider(), AIProvider::gemini);
}

TEST_F(PrefsTest, ShapeFillBeyondTheKnownStylesReadsAsFilled)
{
    // Values above 2 become 1, while 2 and below pass unchanged, even -4: just the upper end is
    // bounded. The conversion from text comes first, so "7" turns into 7 and then 1, and "x" turns
    // into 0.
    const std::pair<QJsonValue, qint64> cases[] = {{5, 1},   {3, 1},   {2, 2},  {0, 0},
                                                   {-4, -4}, {"7", 1}, {"x", 0}};
    for (const auto &[stored, expected] : cases) {
        store().setValue("shapeFill", stored);
        EXPECT_EQ(Prefs::fill(), expected) << stored.toVariant().toString().toStdString();
    }
}

TEST_F(PrefsTest, OptionalSettingsAreRemovedByWritingNothing)
{
    Prefs::setOpenWithApp(QString("gimp.desktop"));
    Prefs::setLastRegion(LastRegion{0, QRectF(0, 0, 10, 10)});
    // A cleared shortcut is a real entry with key code -1. It is different from having no entry,
    // which is what writing nullopt leaves.
    Prefs::setHotKey("ocr", HotKeyTriple{-1, 0, "未设置"});
    EXPECT_EQ(store().keys().size(), 3);
    EXPECT_EQ(Prefs::hotKey("ocr"), (HotKeyTriple{-1, 0, "未设置"}));

    // Writing nullopt deletes the key instead of storing a null, so the store ends up as if the
    // setting had never been made.
    Prefs::setOpenWithApp(std::nullopt);
    Prefs::setLastRegion(std::nullopt);
    Prefs::setHotKey("ocr", std::nullopt);
    EXPECT_TRUE(store().keys().isEmpty());
}

TEST_F(PrefsTest, UnusableStoredValuesReadAsAbsent)
{
    // A good value first, to show that the key is read at all; the failures below are then due to
    // the bad values.
    store().setValue("lastRegion", "2,10,20,30,40");
    EXPECT_EQ(Prefs::lastRegion(), (LastRegion{2, QRectF(10, 20, 30, 40)}));
    for (const QJsonValue &bad : {QJsonValue("2,10,20,0,40"), QJsonValue("-1,10,20,30,40"),
                                  QJsonValue(QJsonArray{2, 10, 20, 30, 40})}) {
        // The list holds the same five usable numbers as the good text and is still refused,
        // because a region has to be stored as text.
        store().setValue("lastRegion", bad);
        EXPECT_FALSE(Prefs::lastRegion());
    }
    // A region that could never be read back is not stored.
    Prefs::setLastRegion(LastRegion{1, QRectF(0, 0, 0, 100)});
    // The refused list from the loop was still under this key, so setting a region of zero width
    // does more than skip the write: it also removes what was there.
    EXPECT_TRUE(store().value("lastRegion").isUndefined());

    // The first has no display part, and the second is a number where text is expected.
    for (const QJsonValue &bad : {QJsonValue("0,2048"), QJsonValue(42)}) {
        store().setValue("hotkey.capture", bad);
        EXPECT_FALSE(Prefs::hotKey("capture"));
    }
    // A colour name, too few digits, and a number whose value would be the right colour but whose
    // kind is wrong. All three fall back to black.
    for (const QJsonValue &bad :
         {QJsonValue("orange"), QJsonValue("#FF66"), QJsonValue(0xFF6600)}) {
        store().setValue("shadowColor", bad);
        EXPECT_EQ(Prefs::shadowColor(), QColor(Qt::black));
    }
    // The stored text goes through the lenient colour reading: a leading blank, small letters and
    // a missing hash are all accepted.
    store().setValue("shadowColor", " ff6600");
    EXPECT_EQ(Prefs::shadowColor(), QColor(255, 102, 0));
}

TEST_F(PrefsTest, SaveFolderMustBeAnExistingFolderElseTheDesktop)
{
    const QString root = vistrel::test::testRoot();
    QDir().mkpath(root + "/shots");
    QFile file(root + "/not-a-folder");
    // A plain file at the chosen path separates "exists" from "is a folder"; the getter has to
    // check the latter.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // A trailing slash is dropped from the result, so the same folder reads alike however it was
    // typed. Values that do not name an existing folder give the desktop, whatever their kind.
    const std::pair<QJsonValue, QString> cases[] = {
        {root + "/shots", root + "/shots"},
        {root + "/shots/", root + "/shots"},
        {root + "/missing", desktop()},
        {root + "/not-a-folder", desktop()},
        {"", desktop()},
        {42, desktop()},
    };
    for (const auto &[stored, expected] : cases) {
        store().setValue("saveDir", stored);
        EXPECT_EQ(Prefs::saveDir(), expected) << stored.toVariant().toString().toStdString();
    }
    // The stored text stays for when the folder comes back.
    EXPECT_EQ(store().value("saveDir"), QJsonValue(42));

    Prefs::setSaveDir(root + "/shots");
    EXPECT_EQ(store().value("saveDir"), QJsonValue(root + "/shots"));
}

TEST_F(PrefsTest, AMissingDesktopIsCreated)
{
    // Removes the folder that serves as the fallback, leaving the getter nothing existing to
    // return.
    ASSERT_TRUE(QDir(desktop()).removeRecursively());
    // Reading has a side effect here: with no folder stored, the getter returns the desktop path
    // and creates the folder, so a caller can save into it straight away.
    EXPECT_EQ(Prefs::saveDir(), desktop());
    EXPECT_TRUE(QFileInfo(desktop()).isDir());
}

TEST_F(PrefsTest, AISettingsFollowTheSelectedProvider)
{
    // The selected provider decides which keys the model and address accessors use, so it has to
    // be set before the calls that depend on it.
    Prefs::setAiProvider(AIProvider::qwen);
    EXPECT_EQ(Prefs::aiModel(), "qwen-image-3.0");
    EXPECT_EQ(Prefs::aiBaseURL(), AIProviders::defaultBase(AIProvider::qwen));
    Prefs::setAiModel("qwen-image-edit");
    Prefs::setAiBaseURL(" https://proxy.example/api/v1 ");
    // Written while qwen is selected, so the key carries the suffix. The blanks around the address
    // are stored too; tidying them is left to whoever uses the value.
    EXPECT_EQ(store().value("aiModel.qwen"), QJsonValue("qwen-image-edit"));
    EXPECT_EQ(store().value("aiBaseURL.qwen"), QJsonValue(" https://proxy.example/api/v1 "));
    EXPECT_EQ(Prefs::aiBaseURL(), " https://proxy.example/api/v1 "); // returned as stored

    Prefs::setAiProvider(AIProvider::gemini);
    // Back to Gemini's own default: the model written for qwen sits under another key and does not
    // leak across.
    EXPECT_EQ(Prefs::aiModel(), "gemini-3.1-flash-image");
    store().setValue("aiModel", "");
    EXPECT_EQ(Prefs::aiModel(), "gemini-3.1-flash-image");
    // With Gemini selected the same setter writes the bare "aiModel" and leaves "aiModel.qwen"
    // alone.
    Prefs::setAiModel("gemini-2.5-flash-image");
    EXPECT_EQ(store().value("aiModel"), QJsonValue("gemini-2.5-flash-image"));

    // The capital letter keeps this from matching "qwen", so the reading falls back to Gemini and
    // finds the model stored for it just above.
    store().setValue("aiProvider", "Qwen"); // not a raw value: gemini
    EXPECT_EQ(Prefs::aiModel(), "gemini-2.5-flash-image");
    // Selecting qwen again brings back both of its values, which shows that switching providers
    // discards nothing.
    Prefs::setAiProvider(AIProvider::qwen);
    EXPECT_EQ(Prefs::aiModel(), "qwen-image-edit");
    EXPECT_EQ(Prefs::aiBaseURL(), " https://proxy.example/api/v1 ");
}

/*
 * Runs a real AppDelegate against recorded entry points and checks what its hotkeys, menu items,
 * file dialog and text requests lead to. Input arrives as key presses from xdotool, as activate()
 * with a menu id or as answer() with a request; the delegate then calls back into Recorder, whose
 * list the tests wait on. Preferences, toasts, AppFeatures, HandOffs and environment variables
 * belong to the whole process, so the fixture or the test puts them back. Preferences and switches
 * that shape start-up have to be set before start(). Much of the work finishes in the event loop,
 * hence the many waits.
 */
#include "app/AppDelegate.h"

#include "app/AppFeatures.h"
#include "app/StatusMenu.h"
#include "core/AppLanguage.h"
#include "core/HotKeys.h"
#include "core/ImageEncoders.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "feedback/FeedbackWindowController.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "settings/SettingsWindow.h"
#include "support/ColorAsserts.h"
#include "support/LaunchRecorder.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"
#include "support/X11Client.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSemaphore>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTreeView>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Alt sits on Mod1 in the usual X keymap, so a grab with this mask competes for the same
// combinations as the program's Alt shortcuts.
constexpr uint16_t altMask = XCB_MOD_MASK_1;

// What the delegate asked the capture session and the recorder to do.
struct Call {
    QString what; // "capture", "board", "edit" or "record"
    // The board, edit and record entries pass an explicit {} here, which gives the enumerator with
    // value zero rather than this default. Compare intent and preselect just for captures.
    CaptureIntent intent = CaptureIntent::normal;
    Preselect::Kind preselect = Preselect::Kind::none;
    std::optional<Board> board;
    QImage image;
    // Milliseconds on Recorder::clock. Compare it with times read from the same clock, as the
    // tests do with the moment of a click.
    qint64 atMs = 0;
};

// Stands in for the capture session, the editor and the screen recorder by noting calls instead of
// showing anything. The entry points capture this, so the object must stay at its address and
// outlive the delegate that holds them.
class Recorder {
public:
    Recorder() { clock.start(); }

    AppDelegate::EntryPoints entries()
    {
        // The lambdas are matched to the entry points by position, so their order here has to
        // follow the declaration of EntryPoints. The last one just counts, as preparing windows is
        // not a call the tests wait for.
        return {
            [this](CaptureIntent intent, Preselect preselect, std::optional<Board> board) {
                calls.append({QStringLiteral("capture"),
                              intent,
                              preselect.kind,
                              board,
                              {},
                              clock.elapsed()});
            },
            [this](Board board) {
                calls.append({QStringLiteral("board"), {}, {}, board, {}, clock.elapsed()});
            },
            [this](const QImage &image) {
                calls.append({QStringLiteral("edit"), {}, {}, {}, image, clock.elapsed()});
            },
            [this] {
                calls.append({QStringLiteral("record"), {}, {}, {}, {}, clock.elapsed()});
            },
            [this] { ++prepared; },
        };
    }

    QList<Call> calls;
    int prepared = 0;
    QElapsedTimer clock;
};

// Gives each test its own delegate and recorder over cleared preferences. The recorder is declared
// before the delegate, so even without TearDown() the delegate would be destroyed first and could
// not call into a dead recorder.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { resetPrefs(); }
    void TearDown() override
    {
        // The delegate goes before the shared state it works with. The hooks below must be emptied
        // because tests install lambdas that refer to their own local variables, and these are
        // gone once the test body returns.
        delegate.reset();
        Toast::dismiss();
        AppFeatures::shared() = {};
        HandOffs::shared().editWithAI = {};
        resetPrefs();
    }

    // Runs before and after each test, so neither settings left by an earlier test nor those of
    // this one leak. Passing nullopt drops the stored shortcut, which puts the action back on its
    // default key.
    static void resetPrefs()
    {
        for (const HotKeyDef &def : HotKeys::all())
            Prefs::setHotKey(def.id, std::nullopt);
        Prefs::setDelaySeconds(0);
        Prefs::setSaveDir(QString());
    }

    AppDelegate &start()
    {
        // The new delegate is constructed before the assignment destroys the old one. A test that
        // starts twice therefore resets the pointer first, so the two do not overlap.
        delegate = std::make_unique<AppDelegate>(recorder.entries());
        delegate->start();
        return *delegate;
    }

    bool waitForCalls(qsizetype count, int timeoutMs = 10000)
    {
        // Succeeds with more calls than asked for, so a test that cares about duplicates must
        // compare the size itself. The count covers the whole list, including calls from earlier
        // steps unless they were taken out.
        return waitUntil([&] { return recorder.calls.size() >= count; }, timeoutMs);
    }

    // Returns the full text, including the four spaces and the shortcut behind the title when
    // there is one. An unknown id gives an empty string.
    QString menuTitle(const QString &id) const
    {
        for (const QAction *action : delegate->menu()->actions()) {
            if (action->data().toString() == id)
                return action->text();
        }
        return {};
    }

    // Whether another program could take the combination now (then nobody holds it).
    static bool freeForOthers(xcb_keysym_t keysym)
    {
        // The probe needs its own X connection: the server refuses a key and modifier pair that a
        // different client has grabbed, while the holder itself could grab it again.
        X11Client other;
        const xcb_keycode_t code = other.keycodeOf(keysym);
        if (!other.grabKey(code, altMask))
            return false;
        // A successful probe holds the key, so it is released at once; otherwise the check itself
        // would take the shortcut away.
        other.ungrabKey(code, altMask);
        return true;
    }

    Recorder recorder;
    std::unique_ptr<AppDelegate> delegate;
};

// A toast that tells how an opening went: the notice that the file is still being read
// ("处理中…", on a slow machine) may come first and go.
bool outcomeShown()
{
    return Toast::current() != nullptr && toastText() != L(QStringLiteral("处理中…"));
}

} // namespace

// Presses real keys through the X server and expects one call per press, with the intent and
// preselection that belong to the shortcut. Only defaults are in play, since SetUp() cleared the
// stored shortcuts and the delay.
TEST_F(AppDelegateTest, EachHotkeyStartsItsCaptureAtOnce)
{
    start();
    EXPECT_EQ(recorder.prepared, 1) << "the overlay windows are made ahead of the first capture";
    EXPECT_TRUE(delegate->failedHotKeys().isEmpty());
    const struct {
        const char *keys;
        const char *what;
        CaptureIntent intent;
        Preselect::Kind preselect;
        std::optional<Board> board;
    } cases[] = {
        {"alt+a", "capture", CaptureIntent::normal, Preselect::Kind::none, std::nullopt},
        {"alt+x", "capture", CaptureIntent::normal, Preselect::Kind::lastRegion, std::nullopt},
        {"alt+g", "capture", CaptureIntent::normal, Preselect::Kind::fixedSize, std::nullopt},
        {"alt+z", "capture", CaptureIntent::windowUnderMouse, Preselect::Kind::none, std::nullopt},
        {"alt+b", "board", CaptureIntent::normal, Preselect::Kind::none, Board::screen},
        // The delay is 0 here: the whole screen under the pointer, without a countdown.
        {"alt+d", "capture", CaptureIntent::normal, Preselect::Kind::fullScreenUnderMouse,
         std::nullopt},
    };
    for (const auto &c : cases) {
        // The list grows through the loop, so each round measures from its own starting size. The
        // equality check after the wait catches a press that was delivered twice.
        const qsizetype before = recorder.calls.size();
        ASSERT_EQ(xdotoolStatus({QStringLiteral("key"), QString::fromLatin1(c.keys)}), 0);
        ASSERT_TRUE(waitForCalls(before + 1)) << c.keys;
        ASSERT_EQ(recorder.calls.size(), before + 1) << c.keys;
        const Call &call = recorder.calls.last();
        EXPECT_EQ(call.what, QString::fromLatin1(c.what)) << c.keys;
        EXPECT_EQ(call.board, c.board) << c.keys;
        if (call.what == QLatin1String("capture")) {
            EXPECT_EQ(call.intent, c.intent) << c.keys;
            EXPECT_EQ(call.preselect, c.preselect) << c.keys;
        }
    }
}

// Every feature of the menu is in this build: each holds its hotkey, so no other program
// can take it from under the menu that names it.
TEST_F(AppDelegateTest, EveryFeatureOfThisBuildHoldsItsHotkey)
{
    start();
    const struct {
        Feature feature;
        xcb_keysym_t keysym;
        const char *keys;
    } optional[] = {
        {Feature::shell, XK_r, "alt+r"},     {Feature::longShot, XK_l, "alt+l"},
        {Feature::record, XK_v, "alt+v"},    {Feature::ocr, XK_o, "alt+o"},
        {Feature::translate, XK_t, "alt+t"},
    };
    for (const auto &o : optional) {
        EXPECT_TRUE(featureEnabled(o.feature)) << o.keys;
        // False means another client was refused the key; since nothing else in the test grabs it,
        // the delegate must be the holder.
        EXPECT_FALSE(freeForOthers(o.keysym)) << o.keys;
    }
}

TEST_F(AppDelegateTest, FrameAndPinWindowsOfThisBuildServeTheShellCapture)
{
    start();
    EXPECT_TRUE(featureEnabled(Feature::shell));
    EXPECT_FALSE(freeForOthers(XK_r));
    ASSERT_EQ(xdotoolStatus({QStringLiteral("key"), QStringLiteral("alt+r")}), 0);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(recorder.calls[0].intent, CaptureIntent::shell);
}

TEST_F(AppDelegateTest, RefusedShortcutsAreNamedInOneToastAndTheRestStillWork)
{
    // This client has to take its keys before start() and stay alive afterwards, because the
    // server drops a client's grabs when its connection closes.
    X11Client other;
    const xcb_keycode_t a = other.keycodeOf(XK_a);
    const xcb_keycode_t x = other.keycodeOf(XK_x);
    ASSERT_TRUE(other.grabKey(a, altMask));
    ASSERT_TRUE(other.grabKey(x, altMask));

    start();
    EXPECT_EQ(delegate->failedHotKeys(), QStringList({"Alt+A", "Alt+X"}));
    ASSERT_TRUE(waitUntil([] { return Toast::current() != nullptr; }));
    // Both names must stand in a single message, joined by the translated list separator, instead
    // of one toast replacing the other.
    EXPECT_EQ(toastText(),
              LF(QStringLiteral("快捷键被占用：%@"),
                 {QStringLiteral("Alt+A") + L(QStringLiteral("、")) + QStringLiteral("Alt+X")}));
    // The menu still tells which shortcut the action has.
    EXPECT_TRUE(menuTitle(QStringLiteral("capture")).endsWith(QLatin1String("    Alt+A")));

    // Alt+G was left free, so it shows that two refusals do not stop the remaining shortcuts from
    // being registered.
    ASSERT_EQ(xdotoolStatus({QStringLiteral("key"), QStringLiteral("alt+g")}), 0);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(recorder.calls[0].preselect, Preselect::Kind::fixedSize);

    // Once the other program lets go, the next registration takes the keys.
    other.ungrabKey(a, altMask);
    other.ungrabKey(x, altMask);
    other.modifierState(); // a round trip: the server has released both keys
    // Without this the toast about the refused keys could still be up, and the check for no toast
    // below would fail for the wrong reason.
    Toast::dismiss();
    // Registration runs again inside this call: failedHotKeys() is read straight afterwards
    // without a wait.
    HotKeys::postChanged();
    EXPECT_TRUE(delegate->failedHotKeys().isEmpty());
    EXPECT_EQ(Toast::current(), nullptr);
    ASSERT_EQ(xdotoolStatus({QStringLiteral("key"), QStringLiteral("alt+a")}), 0);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(recorder.calls[1].preselect, Preselect::Kind::none);
}

TEST_F(AppDelegateTest, ClearedShortcutIsNotRegisteredAndTheMenuShowsNoKey)
{
    // Key code -1 marks a shortcut the user has cleared, which differs from nullopt: nullopt
    // brings the default back, while this entry leaves the action without a key. The label stored
    // with it must not reach the menu, which shows the bare title.
    Prefs::setHotKey(QStringLiteral("capture"), HotKeyTriple{-1, 0, QStringLiteral("未设置")});
    start();
    EXPECT_TRUE(delegate->failedHotKeys().isEmpty());
    EXPECT_EQ(Toast::current(), nullptr);
    EXPECT_EQ(menuTitle(QStringLiteral("capture")), HotKeys::capture().title);
    EXPECT_TRUE(freeForOthers(XK_a));
}

// A stored shortcut set twice, or damaged, is no shortcut taken by another program: the
// toast says what it is, and the first action keeps the key.
TEST_F(AppDelegateTest, RepeatedOrDamagedStoredShortcutsAreNotCalledTaken)
{
    // The pair 0 and 2048 is Alt+A in stored form, the default of the capture action, so two
    // actions now claim one key. The damaged entry is written straight to the store because
    // setHotKey() takes a complete triple. Start-up is expected to remove it, leaving the value
    // undefined.
    Prefs::setHotKey(QStringLiteral("fixed"), HotKeyTriple{0, 2048, QStringLiteral("Alt+A")});
    PrefStore::shared().setValue(QStringLiteral("hotkey.window"), QStringLiteral("garbage,,"));
    start();
    EXPECT_TRUE(delegate->failedHotKeys().isEmpty());
    EXPECT_EQ(delegate->repeatedHotKeys(), QStringList{QStringLiteral("Alt+A")});
    ASSERT_TRUE(waitUntil([] { return Toast::current() != nullptr; }));
    EXPECT_EQ(toastText(), LF(QStringLiteral("快捷键重复：%@"), {QStringLiteral("Alt+A")}));
    EXPECT_TRUE(PrefStore::shared().value(QStringLiteral("hotkey.window")).isUndefined());
    ASSERT_EQ(xdotoolStatus({QStringLiteral("key"), QStringLiteral("alt+a")}), 0);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(recorder.calls[0].preselect, Preselect::Kind::none) << "the capture has Alt+A";
    Prefs::setHotKey(QStringLiteral("fixed"), std::nullopt);
}

TEST_F(AppDelegateTest, ChangedShortcutIsRegisteredAgainAndShownInTheMenu)
{
    start();
    Prefs::setHotKey(QStringLiteral("capture"), HotKeyTriple{1, 2048, QStringLiteral("Alt+S")});
    // Storing the shortcut is not enough: this notice makes the delegate register the keys again
    // and update the menu. Both results are checked without waiting.
    HotKeys::postChanged();
    EXPECT_EQ(menuTitle(QStringLiteral("capture")),
              HotKeys::capture().title + QStringLiteral("    Alt+S"));
    // The tray icon must still show the menu the delegate now uses, whether that menu was rebuilt
    // or changed in place.
    EXPECT_EQ(delegate->trayIcon()->contextMenu(), delegate->menu());
    EXPECT_TRUE(freeForOthers(XK_a)) << "the old shortcut is released";
    ASSERT_EQ(xdotoolStatus({QStringLiteral("key"), QStringLiteral("alt+s")}), 0);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(recorder.calls[0].what, QStringLiteral("capture"));
}

// Menu captures are held back so that the closing menu is not in the picture. Each item must
// return from activate() without a call and then deliver it at least 150 ms after the click.
TEST_F(AppDelegateTest, MenuCapturesStartAfterTheMenuHasClosed)
{
    start();
    const struct {
        const char *id;
        const char *what;
        Preselect::Kind preselect;
        std::optional<Board> board;
    } cases[] = {
        {"capture", "capture", Preselect::Kind::none, std::nullopt},
        {"last", "capture", Preselect::Kind::lastRegion, std::nullopt},
        {"fixed", "capture", Preselect::Kind::fixedSize, std::nullopt},
        {"window", "capture", Preselect::Kind::none, std::nullopt},
        {"board", "board", Preselect::Kind::none, Board::screen},
        {"blackboard", "board", Preselect::Kind::none, Board::blackboard},
        {"whiteboard", "board", Preselect::Kind::none, Board::whiteboard},
    };
    for (const auto &c : cases) {
        const qint64 clicked = recorder.clock.elapsed();
        ASSERT_TRUE(delegate->activate(QString::fromLatin1(c.id))) << c.id;
        EXPECT_TRUE(recorder.calls.isEmpty()) << "nothing starts inside the click";
        ASSERT_TRUE(waitForCalls(1)) << c.id;
        // Taking the call out leaves the list empty, which the check inside the next click and the
        // wait for one call both rely on.
        const Call call = recorder.calls.takeFirst();
        EXPECT_EQ(call.what, QString::fromLatin1(c.what)) << c.id;
        if (call.what == QLatin1String("capture")) {
            EXPECT_EQ(call.preselect, c.preselect) << c.id;
        }
        EXPECT_EQ(call.board, c.board) << c.id;
        // Only a lower bound is tested; how much later the call comes depends on the load of the
        // machine.
        EXPECT_GE(call.atMs - clicked, 150) << c.id;
    }
    // Builds the entry list with the same feature test as the program and tries the hidden ones.
    // activate() answers false for them just as for an unknown id.
    for (const MenuEntry &entry : statusMenuEntries(HotKeys::all(), featureEnabled)) {
        if (!entry.isSeparator() && !entry.visible) {
            EXPECT_FALSE(delegate->activate(entry.id)) << "hidden items cannot be run";
        }
    }
    EXPECT_FALSE(delegate->activate(QStringLiteral("no-such-item")));
}

// With a delay of 1 the countdown shows one toast reading 1, and the capture follows. The bound of
// 990 ms leaves 10 ms for a timer that fires slightly early.
TEST_F(AppDelegateTest, DelayedCaptureCountsDownInToastsThenTakesTheScreenUnderThePointer)
{
    Prefs::setDelaySeconds(1);
    start();
    const qint64 clicked = recorder.clock.elapsed();
    ASSERT_TRUE(delegate->activate(QStringLiteral("delay")));
    ASSERT_TRUE(waitUntil([] { return Toast::current() != nullptr; }));
    EXPECT_EQ(toastText(), LF(QStringLiteral("%@ 秒后截图"), {QStringLiteral("1")}));
    EXPECT_TRUE(recorder.calls.isEmpty());
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_GE(recorder.calls[0].atMs - clicked, 990);
    EXPECT_EQ(recorder.calls[0].preselect, Preselect::Kind::fullScreenUnderMouse);
}

TEST_F(AppDelegateTest, DelayLongerThanTheSettingsOfferIsCutToTheirLongest)
{
    Prefs::setDelaySeconds(86400);
    start();
    // Called directly, without the menu, so the toast is there as soon as the call returns. The
    // stored 86400 seconds are cut to 10. The test ends during the countdown, and TearDown()
    // destroys the delegate before a capture is due.
    delegate->delayedCapture();
    EXPECT_EQ(toastText(), LF(QStringLiteral("%@ 秒后截图"), {QStringLiteral("10")}));
}

// A JPEG file with an Exif orientation tag (1 upright … 6 turned a quarter clockwise).
QByteArray withOrientation(const QByteArray &jpeg, quint8 orientation)
{
    // The length 34 counts itself but not the marker: 2 for the length, 6 for the Exif header, 8
    // for the TIFF header, 2 for the entry count, 12 for the entry and 4 for the next directory. A
    // further entry would add 12.
    const char exif[] = {
        '\xff', '\xe1', 0,   34,              // APP1 and its length
        'E',    'x',    'i', 'f', 0, 0,       // Exif header
        'M',    'M',    0,   42,  0, 0, 0, 8, // big-endian TIFF, directory at 8
        0,      1,                            // one entry:
        1,      0x12,   0,   3,   0, 0, 0, 1, 0, char(orientation), 0, 0, // Orientation, one SHORT
        0,      0,      0,   0,                                           // no further directory
    };
    // The first two bytes of a JPEG are its start marker. The segment goes right behind it, ahead
    // of the segments Qt wrote, where readers look for Exif data.
    return jpeg.left(2) + QByteArray(exif, sizeof exif) + jpeg.mid(2);
}

// The start of a PNG file that declares a size: its signature, its header chunk and the
// start of its data, enough for a reader to tell the size without decoding anything.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // The checksum PNG demands for each chunk, computed bit by bit without a table. The term 0u -
    // (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    const auto crc32 = [](const QByteArray &bytes) {
        quint32 crc = 0xffffffffu;
        for (const char byte : bytes) {
            crc ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        // Takes the highest byte first with shifts of 24, 16, 8 and 0. For example 70000 is
        // 0x00011170 and becomes the bytes 00 01 11 70.
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(value >> (24 - 8 * i));
        return bytes;
    };
    // The length field counts the data alone, while the checksum covers the type and the data.
    // Mixing the two up makes a PNG reader reject the chunk.
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + body + bigEndian(crc32(body));
    };
    // 8-bit RGB, no interlace.
    const QByteArray header =
        bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\0\0\0", 5);
    // The image data is just zeros and could not be decoded. That is enough here because the
    // declared size decides the outcome first.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", QByteArray(16, '\0')) + chunk("IEND", {});
}

// Adds a temporary folder and a way to answer the file dialog. The folder is deleted with the
// fixture, after TearDown() has destroyed the delegate.
class OpenImageTest : public AppDelegateTest {
protected:
    // Picks the file in the dialog the menu item opened.
    void choose(const QString &menuId, const QString &path)
    {
        // A failed ASSERT in this helper leaves the helper, not the test that called it. An empty
        // path stands for a user who cancels.
        ASSERT_TRUE(delegate->activate(menuId));
        ASSERT_TRUE(waitUntil([&] {
            return delegate->imageOpener().dialog() &&
                   delegate->imageOpener().dialog()->isVisible();
        }));
        // The dialog is made after the click has been dealt with, so the pointer is fetched once
        // the wait has seen it on the screen.
        QFileDialog *dialog = delegate->imageOpener().dialog();
        EXPECT_FALSE(dialog->isModal()) << "the program keeps running while the user picks";
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // What the dialog does once the user has picked a file. (Its own accept() may ask
        // questions in a modal box while it still reads the folder.)
        Q_EMIT dialog->fileSelected(path);
        dialog->close();
    }

    QTemporaryDir dir;
};

// Orientation 6 asks for a quarter turn, so the stored 40 × 20 picture has to arrive as 20 × 40.
// The editor must also wait at least 200 ms so the dialog is off the screen.
TEST_F(OpenImageTest, ChosenImageOpensForAnnotationUprightAfterTheDialogHasGone)
{
    start();
    // 40 × 20 pixels stored sideways: the file says "turn a quarter clockwise to show".
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&jpeg, "JPEG"));
    const QString sideways = dir.filePath(QStringLiteral("sideways.jpg"));
    QFile file(sideways);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(withOrientation(jpeg.data(), 6));
    file.close();

    choose(MenuIds::openImage, sideways);
    // Read after choose() has closed the dialog, so the 200 ms below are counted from that point.
    const qint64 accepted = recorder.clock.elapsed();
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(recorder.calls[0].what, QStringLiteral("edit"));
    EXPECT_EQ(recorder.calls[0].image.size(), QSize(20, 40));
    EXPECT_GE(recorder.calls[0].atMs - accepted, 200);
    EXPECT_EQ(Toast::current(), nullptr);
}

// Three files with an image's name and no image behind it. Plain text fails to decode, opening a
// FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches an end. All
// three must give the same message, and the last two must not hang the program.
TEST_F(OpenImageTest, FileThatIsNoImageSaysSoAndOpensNothing)
{
    start();
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a picture");
    file.close();
    // A FIFO named like an image: nothing ever writes into it.
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir.filePath(QStringLiteral("zero.png"));
    // On Linux this makes a symbolic link, so the name ends in .png while the target is a
    // character device. A check of the file name alone would let it through.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));

    for (const QString &path : {broken, fifo, device}) {
        SCOPED_TRACE(path.toStdString());
        // The message is the same in each round; a toast left from the round before would satisfy
        // the wait at once.
        Toast::dismiss();
        choose(MenuIds::openImage, path);
        EXPECT_TRUE(waitUntil(outcomeShown));
        EXPECT_EQ(toastText(), L(QStringLiteral("无法打开这张图片")));
        EXPECT_TRUE(recorder.calls.isEmpty());
    }
    // A reader still waiting on the FIFO would hold the test's end: let it go.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
}

TEST_F(OpenImageTest, ImagesAsLargeAsTheProgramMakesOpenAndLargerOnesSayTheirSize)
{
    start();
    // A scrolling capture 1280 × 30,000 pixels: 153 MB once decoded, above Qt's own limit.
    QImage tall(1280, 30000, QImage::Format_RGB32);
    tall.fill(Qt::darkCyan);
    const QString tallPath = dir.filePath(QStringLiteral("tall.png"));
    ASSERT_TRUE(tall.save(tallPath));
    // Frees the source pixels, so the 153 MB are not held twice while the program decodes the
    // file.
    tall = QImage();
    choose(MenuIds::openImage, tallPath);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(recorder.calls[0].image.size(), QSize(1280, 30000));
    EXPECT_EQ(Toast::current(), nullptr);

    // A file that declares 70,000 × 70,000 pixels is refused before anything is allocated,
    // and the message names its size.
    const QString hugePath = dir.filePath(QStringLiteral("huge.png"));
    QFile huge(hugePath);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Decoded at 4 bytes a pixel, 70,000 × 70,000 would need 19.6 GB, while the file itself is
    // under a hundred bytes. The refusal therefore has to rest on the header alone.
    huge.write(pngHeader(70000, 70000));
    huge.close();
    choose(MenuIds::openImage, hugePath);
    EXPECT_TRUE(waitUntil(outcomeShown));
    EXPECT_EQ(toastText(), LF(QStringLiteral("这张图片太大（%@ × %@ 像素），无法打开"),
                              {QStringLiteral("70000"), QStringLiteral("70000")}));
    // The one call is still the tall capture from the first half; the refused file added none.
    EXPECT_EQ(recorder.calls.size(), 1);
}

TEST_F(OpenImageTest, DialogStartsInTheScreenshotsFolderWithNoNameFilledIn)
{
    // The Pictures folder does not exist here: it must not turn up as a file name.
    ASSERT_FALSE(QDir(QDir::home().filePath(QStringLiteral("Pictures"))).exists());
    Prefs::setSaveDir(dir.path());
    // This folder becomes the single row of the list, which the checks of the type text and the
    // column widths below depend on.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("captures")));
    start();
    ASSERT_TRUE(delegate->activate(MenuIds::openImage));
    ASSERT_TRUE(waitUntil([&] {
        return delegate->imageOpener().dialog() && delegate->imageOpener().dialog()->isVisible();
    }));
    QFileDialog *dialog = delegate->imageOpener().dialog();
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString());
    // The folder's type reads in the interface language, and every detail column is as
    // wide as its texts.
    auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    QAbstractItemModel *model = list->model();
    ASSERT_TRUE(waitUntil([&] {
        // The file model fills in from a background thread: the row can exist before its details
        // do, so the wait asks for both the row and the text in column 2, its type.
        return model->rowCount(list->rootIndex()) == 1 &&
               !model->index(0, 2, list->rootIndex()).data().toString().isEmpty();
    }));
    EXPECT_EQ(model->index(0, 2, list->rootIndex()).data().toString(), L(QStringLiteral("文件夹")));
    dialog->resize(640, 420);
    ASSERT_TRUE(waitUntil([&] {
        // Column 0 holds the name and is left out; columns 1 to 3 are the size, the type and the
        // date. Widths are polled because the layout may settle some time after the resize.
        for (int column = 1; column < 4; ++column) {
            const QModelIndex cell = model->index(0, column, list->rootIndex());
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.font = list->font();
            option.fontMetrics = list->fontMetrics();
            // Asks the cell's own delegate how much room its text needs in the list's font, so the
            // check holds for different fonts and languages.
            const int needed = list->itemDelegateForIndex(cell)->sizeHint(option, cell).width();
            if (list->columnWidth(column) < needed)
                return false;
        }
        return true;
    }));
    dialog->reject();

    // Without a usable screenshots folder the dialog starts in the one the program uses
    // instead (the Desktop).
    Prefs::setSaveDir(dir.filePath(QStringLiteral("gone")));
    // The rejected dialog lingers until the event loop removes it. Without this wait, the pointer
    // fetched next could be the old dialog, still in the old folder.
    ASSERT_TRUE(waitUntil([&] { return delegate->imageOpener().dialog() == nullptr; }));
    ASSERT_TRUE(delegate->activate(MenuIds::openImage));
    ASSERT_TRUE(waitUntil([&] { return delegate->imageOpener().dialog() != nullptr; }));
    dialog = delegate->imageOpener().dialog();
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(Prefs::saveDir()).canonicalPath());
    dialog->reject();
}

// A file takes a while to read (a very large image, many seconds): meanwhile the pointer is
// busy and a toast says so; both go when the image opens.
TEST_F(OpenImageTest, WhileAFileIsReadThePointerIsBusyAndAToastSaysSo)
{
    // Each read waits at its start until the test lets it go.
    struct HeldReads {
        HeldReads()
        {
            // The hook runs on the thread that reads the file. It first reports that a read has
            // begun and then blocks there, which keeps the main thread free to show the busy
            // state.
            ImageOpener::setReadingHook([this] {
                began.release();
                open.acquire();
            });
        }
        ~HeldReads()
        {
            // Also runs when a failed ASSERT ends the test early with a read still held. The
            // permits come first so blocked reads can move on, then the pool is drained, and then
            // the hook is removed. The semaphores are members of this object, so no read may still
            // use them when it goes.
            open.release(100);
            workPool()->waitForDone(10000);
            ImageOpener::setReadingHook({});
        }
        QSemaphore began, open;
    } reads;
    start();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString path = dir.filePath(QStringLiteral("slow.png"));
    ASSERT_TRUE(picture.save(path));

    choose(MenuIds::openImage, path);
    // This wait blocks the main thread without running its event loop. The read must therefore
    // already be under way, or queued, when choose() returns.
    ASSERT_TRUE(reads.began.tryAcquire(1, 10000));
    EXPECT_TRUE(delegate->imageOpener().reading());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_TRUE(waitUntil([] { return toastText() == L(QStringLiteral("处理中…")); }));
    EXPECT_TRUE(recorder.calls.isEmpty());

    // One permit lets one held read continue. When the call arrives, the flag, the cursor and the
    // toast must already be back to normal, as they are checked without a further wait.
    reads.open.release();
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(recorder.calls[0].image.size(), QSize(64, 48));
    EXPECT_FALSE(delegate->imageOpener().reading());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_NE(toastText(), L(QStringLiteral("处理中…")));
}

// An empty path makes choose() reject the dialog. The wait for the pointer to become null gives a
// wrongly started opening time to show up as a call or a toast.
TEST_F(OpenImageTest, CancelledDialogDoesNothing)
{
    start();
    choose(MenuIds::openImage, QString());
    ASSERT_TRUE(waitUntil([&] { return delegate->imageOpener().dialog() == nullptr; }));
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_EQ(Toast::current(), nullptr);
}

TEST_F(OpenImageTest, ImageForTheAIWindowGoesThereAtOnce)
{
    QList<QSize> opened;
    // Start-up installs the AI window; the test stands in for it afterwards.
    start();
    // Installed after start(), which would overwrite it. The lambda refers to the local list, so
    // TearDown() has to empty the hook before another test can reach it.
    HandOffs::shared().editWithAI = [&](const QImage &image, qreal scale) {
        opened << image.size();
        EXPECT_EQ(scale, 1.0);
    };
    QImage picture(30, 10, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString path = dir.filePath(QStringLiteral("ai.png"));
    ASSERT_TRUE(picture.save(path));
    choose(MenuIds::openAIImage, path);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QSize>({QSize(30, 10)}));
    EXPECT_TRUE(recorder.calls.isEmpty());
}

// HEIC is a format the program saves in: both menu items open it, and the dialog offers it.
TEST_F(OpenImageTest, HeicOpensForAnnotationAndForTheAIWindow)
{
    // Four colour blocks: a turn or a mirror would show.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The left half stays red, the right half is blue above and green below. Turning or mirroring
    // the picture moves at least one colour away from its sample point.
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x)
            picture.setPixelColor(x, y, y < 16 ? QColor(Qt::blue) : QColor(Qt::green));
    const EncodedImage heic = encodeHeic(picture, 0.9);
    ASSERT_TRUE(heic.ok()) << heic.error.toStdString();
    // The same bytes are stored under both extensions, one of them in capitals, so the opening may
    // not depend on the case of the name.
    for (const QString &name : {QStringLiteral("photo.heic"), QStringLiteral("PHOTO.HEIF")}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(heic.data);
    }
    // HEIC at quality 0.9 is lossy, so colours are compared with a tolerance of 12. The sample
    // points lie away from the borders between the blocks, where the encoding blurs most.
    const auto matches = [&](const QImage &image) {
        return image.size() == picture.size() &&
               colorNear(image.pixelColor(10, 20), QColor(Qt::red), 12) &&
               colorNear(image.pixelColor(50, 5), QColor(Qt::blue), 12) &&
               colorNear(image.pixelColor(50, 28), QColor(Qt::green), 12);
    };

    start();
    QList<QImage> forAI;
    HandOffs::shared().editWithAI = [&](const QImage &image, qreal) { forAI << image; };
    choose(MenuIds::openImage, dir.filePath(QStringLiteral("photo.heic")));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(recorder.calls[0].what, QStringLiteral("edit"));
    EXPECT_TRUE(matches(recorder.calls[0].image));
    // A closed dialog may be deleted already or just hidden, waiting for the event loop; both
    // count as gone.
    EXPECT_TRUE(delegate->imageOpener().dialog() == nullptr ||
                !delegate->imageOpener().dialog()->isVisible());

    choose(MenuIds::openAIImage, dir.filePath(QStringLiteral("PHOTO.HEIF")));
    ASSERT_TRUE(waitUntil([&] { return !forAI.isEmpty(); }));
    EXPECT_TRUE(matches(forAI[0]));
    EXPECT_EQ(Toast::current(), nullptr);

    // The dialog's filter lists the HEIC files.
    ASSERT_TRUE(delegate->activate(MenuIds::openImage));
    ASSERT_TRUE(waitUntil([&] {
        return delegate->imageOpener().dialog() && delegate->imageOpener().dialog()->isVisible();
    }));
    const QStringList filters = delegate->imageOpener().dialog()->nameFilters();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.first().contains(QLatin1String("*.heic"))) << filters.first().toStdString();
    EXPECT_TRUE(filters.first().contains(QLatin1String("*.heif")));
    delegate->imageOpener().dialog()->reject();
}

// The folder's name has a space, a semicolon and a command substitution. Passed through a shell it
// would be split into several arguments and would create a file named pwned; passed as one
// argument it comes out unchanged on one line.
TEST_F(AppDelegateTest, ScreenshotsFolderOpensWithThePathAsOneArgument)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("My Shots; $(touch pwned)"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Prefs::setSaveDir(folder);
    // A stand-in for the desktop's opener that notes each argument on a line of its own. It
    // stays for the whole test program: Qt looks the opener up once per process.
    const QString bin = testRoot() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString record = dir.filePath(QStringLiteral("opened.txt"));
    const test::UseRealLauncher real; // for the stand-in only
    QFile opener(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$VISTREL_TEST_OPENED\"\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ':' + path);
    qputenv("VISTREL_TEST_OPENED", record.toLocal8Bit());

    start();
    ASSERT_TRUE(delegate->activate(MenuIds::openFolder));
    // The file appears before the opener has written into it: wait for the whole line.
    QByteArray written;
    EXPECT_TRUE(waitUntil([&] {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        written = file.readAll();
        return written == folder.toUtf8() + '\n';
    })) << "the opener received: "
        << written.constData();
    // The name is relative, so this looks in the working directory, where a shell started by the
    // program would have run touch.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));

    // Without a file manager the opener fails after it started: the reason shows.
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The script is replaced under the same path, so the opener Qt has already looked up now
    // fails. The expected text has the name twice: once put in front by the program and once from
    // the script's own error line.
    opener.write("#!/bin/sh\necho 'xdg-open: no method available for opening it' >&2\nexit 3\n");
    opener.close();
    ASSERT_TRUE(delegate->activate(MenuIds::openFolder));
    EXPECT_TRUE(waitUntil([] {
        return toastText() ==
               LF(QStringLiteral("打开失败：%@"),
                  {QStringLiteral("xdg-open: xdg-open: no method available for opening it")});
    })) << toastText().toStdString();
    qputenv("PATH", path);
}

TEST_F(AppDelegateTest, AboutBoxIsOneNonModalWindow)
{
    start();
    ASSERT_TRUE(delegate->activate(MenuIds::about));
    ASSERT_TRUE(
        waitUntil([&] { return delegate->aboutBox() && delegate->aboutBox()->isVisible(); }));
    QMessageBox *box = delegate->aboutBox();
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->text(), AppLanguages::current() == AppLanguage::zh
                               ? QStringLiteral("Vistrel 维斯特")
                               : QStringLiteral("Vistrel"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral(VISTREL_VERSION)));
    // The click runs from the event loop; a handler connected after the menu's own runs
    // once the click has been dealt with.
    bool clicked = false;
    // Qt runs the handlers of a signal in the order they were connected. When this late one sets
    // the flag, the menu's own handler has run, so the box compared below is the one after the
    // second click.
    for (QAction *action : delegate->menu()->actions()) {
        if (action->data().toString() == MenuIds::about)
            QObject::connect(action, &QAction::triggered, box, [&clicked] { clicked = true; });
    }
    ASSERT_TRUE(delegate->activate(MenuIds::about));
    ASSERT_TRUE(waitUntil([&] { return clicked; }));
    EXPECT_EQ(delegate->aboutBox(), box) << "a second click brings the same box forward";
    box->close();
}

// No feedback service is set up here: the menu still offers the form, which says so, in
// each language; VISTREL_SCREENSHOT_DIR keeps a picture of each.
TEST_F(AppDelegateTest, FeedbackWithoutAServiceOpensTheFormThatSaysSo)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    // Both addresses are removed before start(), as a value left in the store would count as a
    // service and change the message.
    PrefStore::shared().remove(QString::fromLatin1(VistrelFeedback::baseURLKey));
    PrefStore::shared().remove(QString::fromLatin1(VistrelFeedback::fallbackBaseURLKey));
    start();
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        SCOPED_TRACE(AppLanguages::rawValue(language).toStdString());
        // The language changes while the delegate runs. The expected message is built with the
        // form's own language, so the form must have been opened in the new one.
        AppLanguages::setCurrentForTesting(language);
        ASSERT_TRUE(delegate->activate(MenuIds::feedback));
        ASSERT_TRUE(waitUntil([] {
            const FeedbackWindowController *form = FeedbackWindowController::current();
            return form && form->window()->isVisible();
        }));
        const FeedbackWindowController *form = FeedbackWindowController::current();
        const auto *status = form->window()->findChild<QLabel *>(QStringLiteral("feedbackStatus"));
        ASSERT_NE(status, nullptr);
        EXPECT_FALSE(status->text().isEmpty());
        EXPECT_EQ(status->text(),
                  VistrelFeedback::message({VistrelFeedback::Failure::Kind::notConfigured, {}},
                                           form->lang()));
        if (!shots.isEmpty())
            form->window()->grab().save(
                QString::fromLocal8Bit(shots) +
                QStringLiteral("/feedback-%1.png").arg(AppLanguages::rawValue(language)));
        form->window()->close();
        // The next round needs a new form; while this one exists, the menu item could bring it
        // forward in the old language.
        EXPECT_TRUE(waitUntil([] { return FeedbackWindowController::current() == nullptr; }));
    }
    AppLanguages::setCurrentForTesting(std::nullopt);
}

// A second start of the program arrives as the request "settings" and must reach the same window
// as the menu item. Closing hides the window without destroying it, so the pointer stays valid and
// must be the same after reopening.
TEST_F(AppDelegateTest, SecondStartAndTheMenuShowTheOneSettingsWindow)
{
    start();
    EXPECT_EQ(delegate->answer(QStringLiteral("settings")), QByteArray("ok\n"));
    ASSERT_NE(SettingsWindow::shared(), nullptr);
    QMainWindow *window = SettingsWindow::shared()->window();
    EXPECT_TRUE(waitUntil([&] { return window->isVisible(); }));
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(delegate->activate(MenuIds::settings));
    EXPECT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(SettingsWindow::shared()->window(), window);
    window->close();
}

TEST_F(AppDelegateTest, TestRequestsAreRefusedUnlessSwitchedOn)
{
    qunsetenv("VISTREL_TEST_HOOKS");
    start();
    EXPECT_EQ(delegate->answer(QStringLiteral("menu")), QByteArray("unknown\n"));
    EXPECT_EQ(delegate->answer(QStringLiteral("activate capture")), QByteArray("unknown\n"));
    EXPECT_EQ(delegate->answer(QStringLiteral("controls")), QByteArray("unknown\n"));
    EXPECT_EQ(delegate->answer(QStringLiteral("widget hotkey.capture")), QByteArray("unknown\n"));
    // Releases the first delegate before the second starts. The switch is read during start-up, so
    // a changed variable needs a new delegate.
    delegate.reset();

    qputenv("VISTREL_TEST_HOOKS", "1");
    start();
    const QByteArray menu = delegate->answer(QStringLiteral("menu"));
    // The running delegate keeps the hooks switched on, as the widget test shows by unsetting the
    // variable right after start(). The refusals below therefore come from the hidden items, not
    // from the switch.
    qunsetenv("VISTREL_TEST_HOOKS");
    EXPECT_TRUE(menu.startsWith("capture\t1\t")) << menu.toStdString();
    // Hidden items are listed, and cannot be run.
    for (const QByteArray &line : menu.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // A line holds the id, then 1 or 0 for shown or hidden, then further fields, separated by
        // tabs. The size check skips the empty piece behind the last line break.
        if (fields.size() >= 2 && fields[1] == "0") {
            EXPECT_EQ(delegate->answer(QStringLiteral("activate ") + QString::fromUtf8(fields[0])),
                      QByteArray("unknown\n"));
        }
    }
}

TEST_F(AppDelegateTest, WidgetRequestGivesTheGlobalRectangleOfAShownWidget)
{
    qputenv("VISTREL_TEST_HOOKS", "1");
    start();
    qunsetenv("VISTREL_TEST_HOOKS");
    // The settings window has not been opened yet, so there is no such widget on the screen; the
    // answer is the same as for a name that does not exist.
    EXPECT_EQ(delegate->answer(QStringLiteral("widget hotkey.capture")), QByteArray("none\n"));
    ASSERT_EQ(delegate->answer(QStringLiteral("settings")), QByteArray("ok\n"));
    QMainWindow *window = SettingsWindow::shared()->window();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    // This local name hides the fixture's recorder: here it is the field in the settings window
    // that takes the capture shortcut.
    const auto *recorder = window->findChild<QWidget *>(QStringLiteral("hotkey.capture"));
    ASSERT_NE(recorder, nullptr);
    const QPoint at = recorder->mapToGlobal(QPoint(0, 0));
    // The answer gives x, y, width and height separated by tabs, with the corner in screen
    // coordinates so that an outside tool can click there.
    EXPECT_EQ(delegate->answer(QStringLiteral("widget hotkey.capture")),
              QStringLiteral("%1\t%2\t%3\t%4\n")
                  .arg(at.x())
                  .arg(at.y())
                  .arg(recorder->width())
                  .arg(recorder->height())
                  .toUtf8());
    EXPECT_EQ(delegate->answer(QStringLiteral("widget noSuchWidget")), QByteArray("none\n"));
    window->close();
}

TEST_F(AppDelegateTest, QuitWaitsForTheRecordingToFinish)
{
    int finishing = 0;
    AppFeatures::shared().finishRecording = [&](std::function<void()>) { ++finishing; };
    start();
    ASSERT_TRUE(delegate->activate(MenuIds::quit));
    ASSERT_TRUE(waitUntil([&] { return finishing == 1; }));
    delegate->quit();
    EXPECT_EQ(finishing, 1) << "one stop per quit";
}

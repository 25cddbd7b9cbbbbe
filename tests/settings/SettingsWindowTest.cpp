// The settings window on a real X server, with the session's real secret store.
#include "SettingsFixture.h"

#include "core/AIKeyStore.h"
#include "core/AIProvider.h"
#include "core/ColorFormat.h"
#include "core/ExportFormat.h"
#include "core/Localization.h"
#include "gfx/FlippedView.h"
#include "platform/Autostart.h"
#include "platform/SecretStore.h"
#include "settings/AppChooser.h"
#include "settings/DoubleSlider.h"
#include "support/OutsideText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUuid>

using namespace vistrel;
using namespace vistrel::test;

namespace {

using SettingsWindowTest = SettingsFixture;

// Keeps a secret store of its own for the test and puts the program's back afterwards.
class SecretStoreScope {
public:
    // The key store belongs to the whole process, so a replacement reaches the window under test
    // as well. Tests create this scope before openWindow().
    explicit SecretStoreScope(std::shared_ptr<SecretStore> store)
    {
        AIKeyStore::shared().setSecretStore(std::move(store));
    }
    // This installs a fresh default store and not the one found at construction, so a scope nested
    // in another would not bring the outer store back.
    ~SecretStoreScope() { AIKeyStore::shared().setSecretStore(AIKeyStore::defaultSecretStore()); }
};

// A secret store that refuses every write, as a locked keyring does.
class RefusingSecretStore : public SecretStore {
public:
    // Answers inside the call with a default-built result, so a window opened on this store has no
    // stored key to wait for.
    void read(const QString &, ReadDone done) override { done({}); }
    void write(const QString &, const QString &, Done done) override
    {
        // Counted at the call, before the failure is reported, so a test can wait for the attempt
        // itself.
        ++writes;
        // The error arrives from the event loop after write() has returned, as from a real
        // asynchronous store. The callback is captured by value because the caller's copy may be
        // gone by then.
        QMetaObject::invokeMethod(
            qApp, [done] { done(QStringLiteral("the keyring is locked")); }, Qt::QueuedConnection);
    }
    // Removing reports no error, unlike write(). Tests use this to stand for a store that works:
    // setting an empty key clears the failing state.
    void remove(const QString &, Done done) override { done({}); }
    int writes = 0;
};

// Asks the keyring through a separate program, so a match proves that the item left this process
// and was not just remembered by AIKeyStore. An item that does not exist gives an empty string,
// which is how the tests recognise a removed key.
QString secretToolLookup(const QString &service, const QString &account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {"lookup", "xdg:schema", "org.qt.keychain", "server", service, "user", account});
    // Blocks without running the event loop, so a write that is still pending makes progress
    // between the polls of waitUntil and not during this call.
    EXPECT_TRUE(tool.waitForFinished(20000));
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Replaces the field's content through real key events. The field must be on the page being shown,
// or it cannot take the focus. A failed ASSERT leaves only this function, and the calling test
// goes on. The keys may still be on their way when it returns, so callers wait for the text or its
// effect before they act on it.
void typeInto(QLineEdit *field, const char *text)
{
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }));
    // With the old text selected, the first key typed replaces it, so no separate clearing step is
    // needed.
    ASSERT_EQ(xdotoolStatus({"key", "ctrl+a"}), 0);
    // A leading "-" would be read as an option of xdotool.
    if (*text == '-') {
        ASSERT_EQ(xdotoolStatus({"key", "minus"}), 0);
        ++text;
    }
    // An empty text means clearing the field: there is nothing to type, so BackSpace deletes the
    // selection made above.
    if (*text)
        ASSERT_EQ(xdotoolStatus({"type", "--delay", "5", text}), 0);
    else
        ASSERT_EQ(xdotoolStatus({"key", "BackSpace"}), 0);
}

} // namespace

TEST_F(SettingsWindowTest, OneWindowForTheProcessShownWithTheFocus)
{
    // Another window of ours has the focus when the settings are asked for.
    QWidget other;
    // The other window must really hold the focus first; otherwise the later check could pass
    // without show() having taken it.
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &other; }));

    // No window exists until show() is called for the first time.
    EXPECT_EQ(SettingsWindow::shared(), nullptr);
    SettingsWindow::show();
    SettingsWindow *first = SettingsWindow::shared();
    ASSERT_TRUE(first);
    QMainWindow *window = first->window();
    EXPECT_TRUE(waitUntil([window] { return QApplication::activeWindow() == window; }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vistrel 设置"));
    EXPECT_EQ(first->currentPage(), 0);

    // Left on another page and closed, it comes back as it was.
    first->selectPage(3);
    // Closing hides the window but keeps the object, which is why the same pointer and page are
    // expected after the second show().
    window->close();
    ASSERT_FALSE(window->isVisible());
    SettingsWindow::show();
    EXPECT_EQ(SettingsWindow::shared(), first);
    EXPECT_TRUE(waitUntil([window] { return QApplication::activeWindow() == window; }));
    EXPECT_EQ(first->currentPage(), 3);
    // This window is not held by the fixture's settings_, so TearDown() would leave it alive for
    // the tests that follow. Deleting it also has to clear the shared pointer.
    delete first;
    EXPECT_EQ(SettingsWindow::shared(), nullptr);
}

TEST_F(SettingsWindowTest, SixPagesOfTheSameSizeFromTheToolbarTabs)
{
    SettingsWindow &settings = openWindow();
    // The titles are in Chinese because SetUp() fixes the interface language to zh.
    const QStringList titles{"快捷键", "截图", "保存", "AI 美化", "录屏", "通用"};
    ASSERT_EQ(settings.pages().size(), titles.size());
    for (FlippedView *page : settings.pages())
        EXPECT_EQ(page->size(), QSize(720, 390));
    const QList<QAction *> tabs = settings.window()->findChild<QToolBar *>()->actions();
    ASSERT_EQ(tabs.size(), titles.size());
    for (int i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i]->text(), titles[i]);
        EXPECT_FALSE(tabs[i]->icon().isNull());
        // Triggering the action takes the same route as a click on the tab, so this checks the
        // connection and not just selectPage().
        tabs[i]->trigger();
        EXPECT_EQ(settings.currentPage(), i);
    }
    // The window does not resize; its content is one page below the tabs.
    EXPECT_EQ(settings.window()->minimumSize(), settings.window()->maximumSize());
    EXPECT_EQ(settings.window()->centralWidget()->size(), QSize(720, 390));
    // The shortcut page holds one recorder per action, in table order.
    ASSERT_EQ(settings.recorders().size(), HotKeys::all().size());
    // Tests and pages find recorders by action id, but the layout places them by index, so the
    // order has to match the table.
    for (int i = 0; i < settings.recorders().size(); ++i)
        EXPECT_EQ(settings.recorders()[i]->def().id, HotKeys::all()[i].id);
}

// Whether the control shows its whole text: a label its text on one line (or a wrapping one
// all its lines), a button, check box or pop-up its text and its mark or arrow.
std::optional<std::string> cutText(const QWidget *w)
{
    // Returns the text that does not fit, or nullopt when it fits or the widget is of a kind not
    // measured here, such as a line edit or a slider.
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        // The folder label holds a path from the machine, of any length, so it is exempt; its tool
        // tip carries the full path.
        if (label->objectName() == "dirLabel" || label->text().isEmpty())
            return std::nullopt;
        if (label->wordWrap()) {
            // A wrapping label can be of any width, so what counts is whether the lines it needs
            // at its present width fit into its height.
            if (label->heightForWidth(label->width()) > label->height())
                return label->text().toStdString();
            return std::nullopt;
        }
        // The width is measured inside the contents rectangle, because a frame or margin takes
        // room from the text.
        if (QFontMetrics(label->font()).horizontalAdvance(label->text()) >
            label->contentsRect().width())
            return label->text().toStdString();
        return std::nullopt;
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        // The size hint also covers the padding and the check mark, which the width of the text
        // alone would miss.
        if (button->sizeHint().width() > button->width())
            return button->text().toStdString();
        return std::nullopt;
    }
    if (const auto *pop = qobject_cast<const QComboBox *>(w)) {
        // As with buttons, the size hint is used because the arrow and the frame need room beside
        // the text.
        if (pop->sizeHint().width() > pop->width())
            return pop->currentText().toStdString();
    }
    return std::nullopt;
}

// Every text of every page shows whole in each language, no control covers another, and the
// controls after the left column's labels start at one x on each page.
TEST_F(SettingsWindowTest, EveryTextFitsItsControlInEachLanguage)
{
    // Set this variable to an existing folder to get a picture of each page in each language;
    // without it the test only measures.
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        SCOPED_TRACE(AppLanguages::rawValue(language).toStdString());
        AppLanguages::setCurrentForTesting(language);
        // Texts are chosen when a window is built, so the old window goes and a new one is made
        // after the language has changed.
        settings_.reset();
        SettingsWindow &settings = openWindow();
        const QRect screen = settings.window()->screen()->availableGeometry();
        EXPECT_LE(settings.window()->frameGeometry().width(), screen.width());
        for (int i = 0; i < settings.pages().size(); ++i) {
            FlippedView *page = settings.pages()[i];
            SCOPED_TRACE(page->accessibleName().toStdString());
            settings.selectPage(i);
            // Direct children only: the inner parts of a composite control lie on top of their
            // parent by design and would count as overlaps. Siblings also share one coordinate
            // system, so their geometries can be compared directly.
            const QList<QWidget *> controls =
                page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
            for (const QWidget *c : controls) {
                // The message part runs only when the check fails, and then cutText() holds a
                // value, so dereferencing it there is valid.
                EXPECT_FALSE(cutText(c)) << *cutText(c);
                EXPECT_TRUE(page->rect().contains(c->geometry())) << c->objectName().toStdString();
                for (const QWidget *other : controls) {
                    // Controls hidden on purpose, such as a note shown only on failure, may share
                    // their place with others. isHidden() tells whether the control itself was
                    // hidden, whatever the state of its parents.
                    if (other != c && !other->isHidden() && !c->isHidden()) {
                        EXPECT_FALSE(c->geometry().intersects(other->geometry()))
                            << c->objectName().toStdString() << " / "
                            << other->objectName().toStdString();
                    }
                }
            }
            if (!shots.isEmpty()) {
                // Lets pending layout and paint events run first, so the picture shows the page
                // just selected.
                QCoreApplication::processEvents();
                settings.window()->grab().save(QStringLiteral("%1/settings-%2-%3.png")
                                                   .arg(QString::fromLocal8Bit(shots))
                                                   .arg(AppLanguages::rawValue(language))
                                                   .arg(i));
            }
        }
        // One column per page, after labels at the page's left margin.
        const auto x = [this](const char *name) { return control<QWidget>(name)->x(); };
        EXPECT_EQ(control<QWidget>("shadowSizeLabel")->x(), 36);
        // Columns are compared with a control of the same page and not with a fixed number,
        // because labels widen with the language and move the whole column.
        for (const char *name : {"delay", "presetWidth", "colorFormat"})
            EXPECT_EQ(x(name), x("shadowSize")) << name;
        for (const char *name : {"exportFormat", "appButton"})
            EXPECT_EQ(x(name), x("dirLabel")) << name;
        for (const char *name : {"aiKey", "aiBase", "aiModel"}) {
            EXPECT_EQ(x(name), x("aiProvider")) << name;
            // The fields keep ending at the page's right margin.
            EXPECT_EQ(control<QWidget>(name)->geometry().right(), 679) << name;
        }
        // The shortcut recorders form two columns.
        const QList<HotKeyRecorder *> &recorders = settings.recorders();
        // Recorders 0 and 1 set the two columns; recorder 5, for example, must have the x of
        // recorder 1.
        for (int k = 2; k < recorders.size(); ++k)
            EXPECT_EQ(recorders[k]->x(), recorders[k % 2]->x());
    }
}

TEST_F(SettingsWindowTest, CheckBoxesWriteTheirSettingAtOnce)
{
    openWindow();
    struct Box {
        const char *name;
        // A pointer to the static getter, so that the loop reads the setting as the rest of the
        // program does, including its default when nothing is stored.
        bool (*read)();
        bool initially;
    };
    const Box boxes[] = {
        {"magnifier", &Prefs::magnifier, true},
        {"showCursor", &Prefs::showCursor, false},
        {"autoSave", &Prefs::autoSave, false},
        {"shadow", &Prefs::shadow, false},
        {"recordSystemAudio", &Prefs::recordSystemAudio, true},
        {"recordMic", &Prefs::recordMic, false},
        {"recordClicks", &Prefs::recordClicks, true},
    };
    for (const Box &box : boxes) {
        SCOPED_TRACE(box.name);
        QCheckBox *check = control<QCheckBox>(box.name);
        ASSERT_TRUE(check);
        // SetUp() has cleared the preferences, so this is the built-in default of the setting.
        EXPECT_EQ(check->isChecked(), box.initially);
        check->click();
        EXPECT_EQ(box.read(), !box.initially);
        // The check box's object name is also the preference key. The type matters apart from the
        // value, since a number or text could read back as the same truth value.
        EXPECT_TRUE(stored(check->objectName()).isBool()) << "stored as a Boolean";
        // The second click proves that switching back is stored as well, whichever state the
        // default was.
        check->click();
        EXPECT_EQ(box.read(), box.initially);
    }
}

TEST_F(SettingsWindowTest, SlidersStoreRoundedValues)
{
    openWindow();
    auto *shadow = control<DoubleSlider>("shadowSize");
    auto *shadowValue = control<QLabel>("shadowValue");
    // With the preferences cleared, this is the default shadow size.
    EXPECT_EQ(shadowValue->text(), QStringLiteral("18 pt"));
    // The slider keeps fine positions, so rounding has to happen on the way to the preference.
    // Both the stored value and the label are checked, because they must agree on 13.
    shadow->setDoubleValue(12.5);
    EXPECT_EQ(Prefs::shadowSize(), 13);
    EXPECT_EQ(shadowValue->text(), QStringLiteral("13 pt"));

    auto *quality = control<DoubleSlider>("jpegQuality");
    auto *qualityValue = control<QLabel>("qualityValue");
    EXPECT_EQ(qualityValue->text(), QStringLiteral("90%"));
    quality->setDoubleValue(0.574);
    EXPECT_DOUBLE_EQ(Prefs::jpegQuality(), 0.57);
    EXPECT_EQ(qualityValue->text(), QStringLiteral("57%"));
    quality->setDoubleValue(0.576);
    EXPECT_DOUBLE_EQ(Prefs::jpegQuality(), 0.58);
    EXPECT_EQ(qualityValue->text(), QStringLiteral("58%"));
}

TEST_F(SettingsWindowTest, PopUpsSelectTheStoredChoiceAndStoreTheNewOne)
{
    // Set before the window is built, since the controls take their choice from the preferences at
    // that point. Neither value is the first in its list, so a control that ignored them would be
    // noticed.
    Prefs::setColorFormat(ColorFormat::cssRGB);
    Prefs::setExportFormat(ExportFormat::tiff);
    openWindow();

    auto *delay = control<QComboBox>("delay");
    ASSERT_EQ(delay->count(), 4);
    EXPECT_EQ(delay->currentText(), QStringLiteral("3 秒"));
    // The list index is not the number of seconds: the fourth entry stands for 10.
    delay->setCurrentIndex(3);
    EXPECT_EQ(Prefs::delaySeconds(), 10);

    auto *colorFormat = control<QComboBox>("colorFormat");
    EXPECT_EQ(colorFormat->currentIndex(), int(ColorFormat::cssRGB));
    EXPECT_EQ(colorFormat->currentText(), ColorFormat(ColorFormat::cssRGB).name());
    // The colour formats are listed in the order of the enumeration, so the enumerator serves
    // directly as the index.
    colorFormat->setCurrentIndex(ColorFormat::swiftUI);
    EXPECT_EQ(Prefs::colorFormat(), ColorFormat::swiftUI);

    auto *exportFormat = control<QComboBox>("exportFormat");
    EXPECT_EQ(exportFormat->currentText(), QStringLiteral("TIFF"));
    exportFormat->setCurrentIndex(1);
    EXPECT_EQ(Prefs::exportFormat(), ExportFormat::jpg);
}

TEST_F(SettingsWindowTest, ValuesSetElsewhereShowWhatIsInEffect)
{
    // None of these values matches a list entry: 7 seconds gets an entry of its own, while the two
    // formats are out of range and fall back to the first one.
    Prefs::setDelaySeconds(7);
    Prefs::setColorFormat(42);
    Prefs::setExportFormat(-3);
    openWindow();
    EXPECT_EQ(control<QComboBox>("delay")->currentText(), QStringLiteral("7 秒"));
    EXPECT_EQ(control<QComboBox>("colorFormat")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>("exportFormat")->currentText(), QStringLiteral("PNG"));
    // Nothing was written by merely showing them.
    EXPECT_EQ(Prefs::delaySeconds(), 7);
    EXPECT_EQ(Prefs::colorFormat(), 42);

    // A delay beyond what the countdown runs shows the countdown's own value.
    for (const auto &[stored, shown] : {std::pair{30, "10 秒"}, {-4, "0 秒"}}) {
        settings_.reset();
        Prefs::setDelaySeconds(stored);
        openWindow();
        EXPECT_EQ(control<QComboBox>("delay")->currentText(), QString::fromUtf8(shown));
        EXPECT_EQ(Prefs::delaySeconds(), stored);
    }
}

TEST_F(SettingsWindowTest, PresetSizeIsReadClampedAndWrittenBackOnReturn)
{
    SettingsWindow &settings = openWindow();
    // The size fields are on this page, and a field on a page that is not shown could not take the
    // keyboard focus.
    settings.selectPage(1);
    QLineEdit *width = control<QLineEdit>("presetWidth");
    QLineEdit *height = control<QLineEdit>("presetHeight");
    EXPECT_EQ(width->text(), QStringLiteral("400"));
    EXPECT_EQ(height->text(), QStringLiteral("300"));
    struct Case {
        const char *typed;
        const char *shown;
        qint64 stored;
    };
    // The shown text differs from the typed one except for 640, so waiting for it also proves that
    // the corrected number was written back into the field.
    const Case cases[] = {
        {"abc", "20", 20}, {"15000", "10000", 10000}, {"+300", "300", 300},
        {"-5", "20", 20},  {"640", "640", 640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(width, c.typed);
        ASSERT_EQ(xdotoolStatus({"key", "Return"}), 0);
        // xdotool returns before the window has handled the key, so the result has to be awaited.
        // Once the text has changed, the preference is expected to be stored already.
        ASSERT_TRUE(waitUntil([&] { return width->text() == QString::fromLatin1(c.shown); }));
        EXPECT_EQ(Prefs::presetWidth(), c.stored);
    }
    // Committing the width must not touch the height, which still has its default.
    EXPECT_EQ(Prefs::presetHeight(), 300);

    // A height typed without Return counts when the window closes.
    typeInto(height, "720");
    // Closing while digits are still arriving would commit a shorter number, such as 72.
    ASSERT_TRUE(waitUntil([&] { return height->text() == QStringLiteral("720"); }));
    settings.window()->close();
    EXPECT_EQ(Prefs::presetHeight(), 720);
}

TEST_F(SettingsWindowTest, SaveFolderComesFromTheFolderDialog)
{
    QTemporaryDir folder;
    openWindow();
    auto *dirLabel = control<QLabel>("dirLabel");
    EXPECT_EQ(shownToolTip(dirLabel->toolTip()), Prefs::saveDir());

    control<QPushButton>("chooseDir")->click();
    // The dialog does not block the click that opens it, so the test looks for it among the
    // window's children and drives it from outside.
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = settings_->window()->findChild<QFileDialog *>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly)); // new folders may be made
    // Paths are compared through QDir so that a trailing slash or a redundant part makes no
    // difference.
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(Prefs::saveDir()).absolutePath());
    dialog->setDirectory(folder.path());
    dialog->selectFile(folder.path());
    // QFileDialog makes accept() protected, but it is public in QDialog. The call is virtual, so
    // the file dialog's own version still runs and reports the chosen folder.
    static_cast<QDialog *>(dialog)->accept();
    EXPECT_EQ(QDir(Prefs::saveDir()).absolutePath(), QDir(folder.path()).absolutePath());
    EXPECT_EQ(QDir(shownToolTip(dirLabel->toolTip())).absolutePath(),
              QDir(folder.path()).absolutePath());

    // Cancelling changes nothing.
    control<QPushButton>("chooseDir")->click();
    // The search starts again because the first dialog is finished; the visibility check keeps a
    // closed one that is still waiting for deletion from being taken for the new one.
    ASSERT_TRUE(waitUntil([&] {
        dialog = settings_->window()->findChild<QFileDialog *>();
        return dialog && dialog->isVisible();
    }));
    dialog->reject();
    EXPECT_EQ(QDir(Prefs::saveDir()).absolutePath(), QDir(folder.path()).absolutePath());
}

TEST_F(SettingsWindowTest, OpenWithChooserListsTheImageViewers)
{
    QTemporaryDir data;
    // Applications are looked up in these two locations. Pointing both into a temporary folder
    // makes the list independent of what the machine has installed.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME"), savedDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", data.filePath("home").toUtf8());
    qputenv("XDG_DATA_DIRS", data.filePath("system").toUtf8());
    // A destructor does the restoring, so it also happens when an ASSERT leaves the test early. A
    // variable that was unset comes back empty, which the XDG rules treat as unset.
    struct RestoreEnv {
        QByteArray home, dirs;
        ~RestoreEnv()
        {
            qputenv("XDG_DATA_HOME", home);
            qputenv("XDG_DATA_DIRS", dirs);
        }
    } restore{savedHome, savedDirs};
    // Writes a minimal desktop entry, making its folders as needed. The file is closed when the
    // lambda returns, so its content is on disk before the chooser looks for it.
    auto entry = [&](const QString &relative, const QByteArray &name, const QByteArray &mime) {
        const QString path = data.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name +
                   "\nExec=true %f\nMimeType=" + mime + "\n");
        return path;
    };
    // The editor handles only plain text and must be missing from the list. The other two differ
    // in folder and image type, so both locations and more than PNG have to be considered.
    entry("home/applications/editor.desktop", "Editor", "text/plain;");
    entry("home/applications/viewer.desktop", "Viewer", "image/png;image/jpeg;");
    const QString painter =
        entry("system/applications/org.paint.desktop", "Painter", "image/tiff;");

    openWindow();
    QPushButton *appButton = control<QPushButton>("appButton");
    appButton->click();
    AppChooser *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chooser = settings_->window()->findChild<AppChooser *>();
        return chooser && chooser->isVisible();
    }));
    QStringList names;
    for (int i = 0; i < chooser->list()->count(); ++i)
        names << chooser->list()->item(i)->text();
    EXPECT_EQ(names, (QStringList{"Painter", "Viewer"}));

    // Row 0 is Painter, as the comparison above has just established.
    chooser->list()->setCurrentRow(0);
    chooser->accept();
    // What is stored is the entry's file name, neither its path nor the name shown on the button.
    EXPECT_EQ(Prefs::openWithApp(), QStringLiteral("org.paint.desktop"));
    EXPECT_EQ(appButton->text(), LF(QStringLiteral("%@ 打开…"), {QStringLiteral("Painter")}));
    Q_UNUSED(painter);
}

// Folder and file names are shown as they are: a folder whose name reads as markup with an
// image neither renders it nor reads the file it names, in the label or its tool tip; the
// same for an application's entry file in the chooser.
TEST_F(SettingsWindowTest, FolderAndFileNamesAreShownAsTheyAre)
{
    ImageTrap trap;
    ASSERT_TRUE(trap.ready());
    QTemporaryDir root;
    // Slashes in the markup make folders of their own; the path is a real, writable folder.
    const QString folder = root.path() + QLatin1Char('/') + trap.text();
    ASSERT_TRUE(QDir().mkpath(folder));
    Prefs::setSaveDir(folder);
    // Everything after this depends on the path really containing the markup, so the test stops if
    // the preference did not accept the folder.
    ASSERT_EQ(Prefs::saveDir(), QDir::cleanPath(folder));
    openWindow();
    auto *dirLabel = control<QLabel>("dirLabel");
    EXPECT_EQ(dirLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(shownToolTip(dirLabel->toolTip()), Prefs::saveDir());
    // Merely setting the text would prove little: an image in rich text is read when the label is
    // laid out or painted, so the label is drawn here.
    dirLabel->grab();
    // Qt decides whether a tool tip is rich text when it is shown, so the tip has to appear for
    // the check to mean something.
    showToolTip(dirLabel, dirLabel->toolTip());

    DesktopEntry viewer;
    viewer.file = trap.text();
    viewer.name = QStringLiteral("Viewer");
    // The chooser is built directly with a made-up entry, so no such file has to be installed.
    AppChooser chooser({viewer}, QString());
    QListWidget *list = chooser.findChild<QListWidget *>();
    ASSERT_TRUE(list);
    const QString tip = list->item(0)->toolTip();
    EXPECT_EQ(shownToolTip(tip), trap.text());
    showToolTip(list, tip);
    // Checked last, after both tool tips and the label have been drawn, so one test covers the
    // three places.
    EXPECT_FALSE(trap.opened()) << "the image named in the folder's name was read";
}

TEST_F(SettingsWindowTest, AIFieldsFollowTheChosenService)
{
    // This store counts writes, which lets the end of the test prove that the key was left alone.
    auto store = std::make_shared<RefusingSecretStore>();
    SecretStoreScope scope(store);
    // The model is stored for the provider chosen at that moment, so qwen has to be selected
    // before its model is set. Going back to gemini then makes the window open on the other
    // service.
    Prefs::setAiProvider(AIProvider::qwen);
    Prefs::setAiModel(QStringLiteral("qwen-custom"));
    Prefs::setAiProvider(AIProvider::gemini);
    openWindow();

    auto *provider = control<QComboBox>("aiProvider");
    auto *key = control<QLineEdit>("aiKey");
    auto *base = control<QLineEdit>("aiBase");
    auto *model = control<QLineEdit>("aiModel");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(provider->currentIndex(), 0);
    EXPECT_EQ(base->text(), AIProviders::defaultBase(AIProvider::gemini));
    EXPECT_EQ(model->text(), AIProviders::defaultModel(AIProvider::gemini));

    // Switching has to reload all three fields. The model comes from the stored preference, while
    // the base address, never set for qwen, shows the default.
    provider->setCurrentIndex(1);
    EXPECT_EQ(Prefs::aiProvider(), AIProvider::qwen);
    EXPECT_EQ(key->text(), QString());
    EXPECT_EQ(key->placeholderText(), AIProviders::keyHint(AIProvider::qwen));
    EXPECT_EQ(base->text(), AIProviders::defaultBase(AIProvider::qwen));
    EXPECT_EQ(base->placeholderText(), AIProviders::defaultBase(AIProvider::qwen));
    EXPECT_EQ(model->text(), QStringLiteral("qwen-custom"));
    // The placeholder still names the default although the field holds a custom model, so the user
    // sees what an empty field would mean.
    EXPECT_EQ(model->placeholderText(), AIProviders::defaultModel(AIProvider::qwen));

    // An edit of one field stores the other two as they stand (the defaults become explicit)
    // and leaves the key alone.
    typeInto(model, "qwen-image-max");
    ASSERT_TRUE(waitUntil([&] { return Prefs::aiModel() == QStringLiteral("qwen-image-max"); }));
    EXPECT_EQ(stored("aiModel.qwen").toString(), QStringLiteral("qwen-image-max"));
    EXPECT_EQ(stored("aiBaseURL.qwen").toString(), AIProviders::defaultBase(AIProvider::qwen));
    // The edit went to the entry with the provider's suffix; the plain one stays unset.
    EXPECT_TRUE(stored("aiModel").isUndefined());
    EXPECT_EQ(store->writes, 0);
}

TEST_F(SettingsWindowTest, TypedKeyGoesToTheSecretStoreNeverToTheFile)
{
    // A random service name keeps this run apart from the user's own keys and from items that an
    // interrupted run left in the keyring.
    const QString service =
        QStringLiteral("Vistrel-settings-") + QUuid::createUuid().toString(QUuid::Id128);
    SecretStoreScope scope(SecretStore::createDefault(service, QStringLiteral("unreachable")));
    Prefs::setAiProvider(AIProvider::openai);
    SettingsWindow &settings = openWindow();
    settings.selectPage(3);
    auto *key = control<QLineEdit>("aiKey");

    typeInto(key, "sk-first");
    // Written once typing pauses, without closing the window.
    ASSERT_TRUE(waitUntil(
        [&] { return secretToolLookup(service, "aiKey.openai") == QStringLiteral("sk-first"); },
        20000));
    EXPECT_EQ(Prefs::aiKey(), QStringLiteral("sk-first"));

    // A key typed just before closing is written when the window closes.
    typeInto(key, "sk-second");
    // The whole key must have arrived before the window closes, or a part of it would be stored.
    ASSERT_TRUE(waitUntil([&] { return key->text() == QStringLiteral("sk-second"); }));
    settings.window()->close();
    EXPECT_TRUE(waitUntil(
        [&] { return secretToolLookup(service, "aiKey.openai") == QStringLiteral("sk-second"); },
        20000));

    // The preferences may still be held in memory; without the flush, the file could look free of
    // the key just because it is out of date.
    PrefStore::shared().flush();
    QFile prefs(PrefStore::shared().filePath());
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    // Both keys typed here start with "sk-", so one search covers the current key and the one
    // before it.
    EXPECT_FALSE(prefs.readAll().contains("sk-")) << "the key must never reach the file";

    // A new window shows the stored key, masked; emptying the field removes the item.
    SettingsWindow &again = openWindow();
    again.selectPage(3);
    // openWindow() has replaced settings_ and destroyed the former window with its controls, so
    // the old pointer must not be used again.
    key = control<QLineEdit>("aiKey");
    EXPECT_EQ(key->text(), QStringLiteral("sk-second"));
    // displayText() is what the field paints, whereas text() returns the real key even in password
    // mode.
    EXPECT_FALSE(key->displayText().contains(QStringLiteral("sk-")));
    typeInto(key, "");
    ASSERT_TRUE(waitUntil([&] { return key->text().isEmpty(); }));
    again.window()->close();
    // Besides checking the removal, this leaves the session's keyring without an item from the
    // test.
    EXPECT_TRUE(
        waitUntil([&] { return secretToolLookup(service, "aiKey.openai").isEmpty(); }, 20000));
}

TEST_F(SettingsWindowTest, FailedKeyWriteIsShown)
{
    auto store = std::make_shared<RefusingSecretStore>();
    SecretStoreScope scope(store);
    // With the preferences cleared the provider is gemini, which is why the clean-up at the end
    // names it.
    SettingsWindow &settings = openWindow();
    settings.selectPage(3);
    QLineEdit *key = control<QLineEdit>("aiKey");
    typeInto(key, "AIza-secret");
    ASSERT_TRUE(waitUntil([&] { return key->text() == QStringLiteral("AIza-secret"); }));
    settings.window()->close();
    // The refusal comes through the event loop, after close() has returned, so the toast is
    // awaited.
    ASSERT_TRUE(waitUntil([] { return Toast::current() != nullptr; }));
    EXPECT_EQ(Toast::current()->windowTitle(), QStringLiteral("设置失败：the keyring is locked"));
    // The write made at closing and the one due when typing pauses must not both happen for the
    // same text.
    EXPECT_EQ(store->writes, 1) << "one write for the whole edit";
    // The key store lives as long as the process and keeps the typed key although the write was
    // refused. Clearing it here, while removal still succeeds, stops it from showing up in the
    // next test's window.
    AIKeyStore::shared().setKey(AIProvider::gemini, QString()); // the process copy too
}

// While keys cannot be stored securely the AI page says so, once: the first failed write
// shows its toast, later ones only keep the note; a write that works takes the note away.
TEST_F(SettingsWindowTest, KeysThatCannotBeStoredSecurelyAreSaidOnTheAIPage)
{
    auto store = std::make_shared<RefusingSecretStore>();
    SecretStoreScope scope(store);
    // An earlier test may have left the store marked as failing. Setting an empty key succeeds
    // even with this store and resets the mark, so the note starts out hidden.
    AIKeyStore::shared().setKey(AIProvider::gemini, QString()); // a store that works
    ASSERT_TRUE(waitUntil([] { return !AIKeyStore::shared().storeFailing(); }));
    SettingsWindow &settings = openWindow();
    settings.selectPage(3);
    QLabel *note = control<QLabel>("keyringNote");
    EXPECT_FALSE(note->isVisible());

    QLineEdit *key = control<QLineEdit>("aiKey");
    typeInto(key, "AIza-one");
    // The write starts when typing pauses, not at once, so the note is given some seconds to
    // appear.
    ASSERT_TRUE(waitUntil([&] { return note->isVisible(); }, 5000));
    ASSERT_TRUE(waitUntil([] { return Toast::current() != nullptr; }));
    // Toast::current() has to be empty again, or the check for a second toast would find this one.
    Toast::dismiss();
    EXPECT_EQ(note->text(),
              L(QStringLiteral("无法访问密钥环：API Key 不能安全保存，退出后需要重新填写。")));
    const QRect inside = note->parentWidget()->rect();
    EXPECT_TRUE(inside.contains(note->geometry())) << "the note fits the page";

    typeInto(key, "-two");
    // Waits for the second attempt first; looking for a missing toast before it was made would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return store->writes == 2; }, 5000));
    // A check that something does not happen has to wait out its full time, so it is kept to one
    // second.
    EXPECT_FALSE(waitUntil([] { return Toast::current() != nullptr; }, 1000))
        << "said once, not at every write";
    EXPECT_TRUE(note->isVisible());

    AIKeyStore::shared().setKey(AIProvider::gemini, QString());
    EXPECT_TRUE(waitUntil([&] { return !note->isVisible(); }));
}

TEST_F(SettingsWindowTest, LanguageChangeAsksToRelaunchAndQuitsOnlyWhenItStarted)
{
    int relaunches = 0, quits = 0;
    QString relaunchError;
    // The first hook stands for starting the new process and returns an error text, empty on
    // success; the second stands for quitting. Both capture by reference, so the test can change
    // relaunchError between answers.
    SettingsWindow::setRelaunchHooks({[&] {
                                          ++relaunches;
                                          return relaunchError;
                                      },
                                      [&] { ++quits; }});
    // The hooks are static and refer to local variables of this test. This object is declared
    // after those variables and so destroyed before them, which means the hooks never outlive what
    // they point to.
    struct RestoreHooks {
        ~RestoreHooks()
        {
            SettingsWindow::setRelaunchHooks(
                {[] { return QStringLiteral("not in tests"); }, [] {}});
        }
    } restoreHooks;
    AppLanguages::setPreference(AppLanguage::zh);
    openWindow();
    auto *language = control<QComboBox>("language");
    // The list starts with the system's language, followed by zh, en and ja, so zh is at index 1.
    EXPECT_EQ(language->currentIndex(), 1);

    // The alert opens as the choice is made.
    auto alert = [this]() -> QMessageBox * {
        auto *box = settings_->window()->findChild<QMessageBox *>("languageAlert");
        return box && box->isVisible() ? box : nullptr;
    };
    auto answer = [](QMessageBox *box, const char *button) {
        box->findChild<QPushButton *>(button)->click();
    };

    // Another language: stored at once, even when the answer is "later".
    language->setCurrentIndex(2);
    EXPECT_EQ(AppLanguages::preference(), AppLanguage::en);
    // There is no waiting here on purpose: the alert has to be up when setCurrentIndex() returns.
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("重新打开 Vistrel 后切换语言"));
    answer(box, "relaunchLater");
    EXPECT_EQ(relaunches, 0);
    // The old alert must be gone before the next one opens, because findChild() could return
    // either of them.
    ASSERT_TRUE(waitUntil([this] { return !settings_->window()->findChild<QMessageBox *>(); }));

    // A relaunch that cannot start leaves the program running and says why.
    relaunchError = QStringLiteral("no shell");
    language->setCurrentIndex(3);
    // The choice is kept even though the relaunch is about to fail; it applies the next time the
    // program starts.
    EXPECT_EQ(AppLanguages::preference(), AppLanguage::ja);
    box = alert();
    ASSERT_TRUE(box);
    answer(box, "relaunchNow");
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(Toast::current());
    EXPECT_EQ(Toast::current()->windowTitle(), QStringLiteral("设置失败：no shell"));
    ASSERT_TRUE(waitUntil([this] { return !settings_->window()->findChild<QMessageBox *>(); }));

    // An empty text means that the relaunch started, and only then may the program quit: the count
    // of quits goes from 0 to 1 while relaunches reach 2.
    relaunchError.clear();
    language->setCurrentIndex(0);
    box = alert();
    ASSERT_TRUE(box);
    answer(box, "relaunchNow");
    EXPECT_EQ(relaunches, 2);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(AppLanguages::preference(), AppLanguage::system);
    ASSERT_TRUE(waitUntil([this] { return !settings_->window()->findChild<QMessageBox *>(); }));

    // The language already stored: no question.
    settings_.reset();
    openWindow();
    language = control<QComboBox>("language");
    // The new window already stands at index 0, and choosing the current entry again is no change
    // for the combo box, so nothing is asked.
    language->setCurrentIndex(0);
    EXPECT_FALSE(alert());
}

TEST_F(SettingsWindowTest, LoginSwitchWritesTheAutostartEntry)
{
    // An entry left by an earlier run would make the switch start out checked.
    QFile::remove(Autostart::entryPath());
    openWindow();
    QCheckBox *login = control<QCheckBox>("login");
    EXPECT_FALSE(login->isChecked());

    login->click();
    ASSERT_TRUE(waitUntil([] { return Autostart::isEnabled(); }));
    const auto entry = DesktopEntry::load(Autostart::entryPath());
    ASSERT_TRUE(entry);
    // The first word of the entry's command must be the running program, which here is the test
    // binary itself.
    EXPECT_EQ(entry->command(QString())->first(), QCoreApplication::applicationFilePath());

    login->click();
    ASSERT_TRUE(waitUntil([] { return !QFileInfo::exists(Autostart::entryPath()); }));

    // A refusal puts the switch back to the real state and says why.
    const QString folder = QFileInfo(Autostart::entryPath()).absolutePath();
    // The whole folder is deleted, including entries of other programs, so the test needs a
    // configuration directory of its own.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        // A plain file in the folder's place makes it impossible to create the entry, whatever
        // rights the user has. The inner block closes the file before the switch is clicked.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    login->click();
    ASSERT_TRUE(waitUntil([] { return Toast::current() != nullptr; }));
    EXPECT_TRUE(Toast::current()->windowTitle().startsWith(QStringLiteral("设置失败：")));
    // The click had already checked the box, so it has to be set back to agree with the missing
    // entry.
    EXPECT_FALSE(login->isChecked());
    // Removes the blocking file, so that the autostart folder can be created again later.
    QFile::remove(folder);
}

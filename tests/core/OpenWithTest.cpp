/*
 * Checks how an image file is handed to another program: a desktop entry is parsed, found by id or
 * MIME type, weighed against the stored choice and finally started. The first two tests work on
 * text and a temporary folder alone. MimeDefaults points the XDG variables at a private tree, so
 * each lookup depends on what the test has written there so far. Launching starts real shell
 * scripts and compares the arguments they received. The chosen application lives in the shared
 * Prefs store, so a test that sets it has to clear it again before the next one runs.
 */
#include "core/OpenWith.h"
#include "core/Prefs.h"
#include "platform/DesktopEntry.h"

#include "support/LaunchRecorder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace Qt::StringLiterals;

namespace {

// Creates missing parent folders and replaces what the file held before, so a test can rewrite the
// same path between two steps. A failed ASSERT leaves only this helper, not the test that called
// it; the test then goes on without the file.
void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    // Closed before the file can be run: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// Makes one string of the result, so that a failed comparison prints something readable and keeps
// the argument borders visible: {"a", "b"} gives "[a|b]" but {"a b"} gives "[a b]". No command at
// all is "(none)", which differs from an empty list, "[]".
QString show(const std::optional<QStringList> &args)
{
    return args ? u"["_s + args->join(u"|"_s) + u"]"_s : u"(none)"_s;
}

} // namespace

// Each Exec line has to give the exact argument list, or none if it is blank or a quote stays
// open.
TEST(DesktopEntryExec, BuildsTheCommandWithoutAShell)
{
    DesktopEntry entry;
    entry.name = u"Bild Viewer"_s;
    entry.icon = u"viewer-icon"_s;
    entry.file = u"/apps/viewer.desktop"_s;
    // Blanks, quotes, "$(" and ";" would split or change this path if it went through a shell. It
    // must come out as one argument, character for character.
    const QString path = u"/tmp/My Shots/a b;$(x)'\".png"_s;

    // A missing expected value means that the Exec line gives no command.
    struct Case {
        QString exec;
        std::optional<QStringList> expected;
    };
    // A file code is replaced where it stands: "--new %U --last" puts the path between the two
    // options. Values put in are not split again, so "--title=%c" stays one argument,
    // "--title=Bild Viewer", despite the blank. "%i" is the exception that makes two arguments,
    // "--icon" and the icon's name. A pair of empty quotes counts as an argument of its own.
    const Case cases[] = {
        {u"viewer %f"_s, QStringList{u"viewer"_s, path}},
        {u"viewer %F"_s, QStringList{u"viewer"_s, path}},
        {u"viewer %u"_s, QStringList{u"viewer"_s, path}},
        {u"viewer --new %U --last"_s, QStringList{u"viewer"_s, u"--new"_s, path, u"--last"_s}},
        {u"  viewer\t %f  "_s, QStringList{u"viewer"_s, path}},
        // No file code: the file goes last.
        {u"viewer --fullscreen"_s, QStringList{u"viewer"_s, u"--fullscreen"_s, path}},
        {u"viewer --file=%f"_s, QStringList{u"viewer"_s, u"--file="_s + path}},
        {u"\"/opt/My App/viewer\" %f"_s, QStringList{u"/opt/My App/viewer"_s, path}},
        // Inside quotes a backslash escapes " ` $ and itself; everything else is literal.
        {u"sh -c \"echo \\\"a b\\\" \\$HOME \\\\ \\`x\\` ; |&\" %f"_s,
         QStringList{u"sh"_s, u"-c"_s, u"echo \"a b\" $HOME \\ `x` ; |&"_s, path}},
        {u"viewer \"\" %f"_s, QStringList{u"viewer"_s, u""_s, path}},
        {u"viewer %i %c %k %f"_s, QStringList{u"viewer"_s, u"--icon"_s, u"viewer-icon"_s,
                                              u"Bild Viewer"_s, u"/apps/viewer.desktop"_s, path}},
        {u"viewer --title=%c 100%% %f"_s,
         QStringList{u"viewer"_s, u"--title=Bild Viewer"_s, u"100%"_s, path}},
        // Deprecated and unknown codes disappear.
        {u"viewer %d %D %n %N %v %m %z %f"_s, QStringList{u"viewer"_s, path}},
        {u"viewer \"unterminated %f"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"   "_s, std::nullopt},
    };
    // One entry serves all cases and only its Exec line changes, so name, icon and file keep the
    // values that %c, %i and %k need.
    for (const Case &c : cases) {
        entry.exec = c.exec;
        EXPECT_EQ(show(entry.command(path)), show(c.expected)) << c.exec.toStdString();
    }

    // Only after the loop, because the "%i %c %k" case above needs the icon.
    entry.icon.clear();
    entry.exec = u"viewer %i %f"_s; // %i without an icon gives nothing
    EXPECT_EQ(show(entry.command(path)), show(QStringList{u"viewer"_s, path}));
}

// Covers the way from the file's text to the arguments, with the choice of the translated name on
// the way.
TEST(DesktopEntryFile, ReadsLocalizedNameAndUnescapesValues)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"viewer.desktop"_s);
    // The Exec value passes three layers. The C++ literal puts \\"%%s\\" into the file, undoing
    // the value escapes leaves \"%%s\", and reading the quoted argument gives "%s". The action
    // group stands first on purpose: its Name and Exec must not be taken for those of the main
    // group.
    writeFile(file, "# comment\n"
                    "[Desktop Action other]\nName=Wrong\nExec=wrong\n"
                    "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Name=Viewer\n"
                    "Name[de]=Betrachter\n"
                    "Name[zh_CN]=看图\n"
                    "Icon=viewer\n"
                    "MimeType=image/png;image/jpeg;\n"
                    "Exec=sh -c \"printf \\\\\"%%s\\\\\" x\"\\sarg %f\n");
    // The encoding after the dot plays no part in the match: "zh_CN.UTF-8" finds Name[zh_CN].
    // Below, "de_AT" has no key of its own and falls back to "de", and "fr_FR" finds neither and
    // gets the plain Name.
    const auto chinese = DesktopEntry::load(file, u"zh_CN.UTF-8"_s);
    // Has to end the test on failure, since the lines below dereference the value.
    ASSERT_TRUE(chinese.has_value());
    EXPECT_EQ(chinese->name, u"看图"_s);
    EXPECT_EQ(DesktopEntry::load(file, u"de_AT"_s)->name, u"Betrachter"_s);
    EXPECT_EQ(DesktopEntry::load(file, u"fr_FR"_s)->name, u"Viewer"_s);
    // The semicolon at the end closes the second type and does not begin an empty third one.
    EXPECT_EQ(chinese->mimeTypes, (QStringList{u"image/png"_s, u"image/jpeg"_s}));
    // The file's "\\\"" is a quoted quote once the value escapes are undone; "\s" a blank.
    EXPECT_EQ(show(chinese->command(u"/p.png"_s)),
              show(QStringList{u"sh"_s, u"-c"_s, u"printf \"%s\" x"_s, u"arg"_s, u"/p.png"_s}));

    // Replaces the first file. An entry of another type than Application gives no value, just like
    // a file that does not exist.
    writeFile(file, "[Desktop Entry]\nType=Link\nName=Web\nURL=http://example.com\n");
    EXPECT_FALSE(DesktopEntry::load(file).has_value());
    EXPECT_FALSE(DesktopEntry::load(dir.filePath(u"missing.desktop"_s)).has_value());
}

// The desktop's MIME defaults, with private XDG folders.
class MimeDefaults : public ::testing::Test {
protected:
    // The order matters: the preference store is asked for before XDG_CONFIG_HOME moves, and the
    // old values are saved before they are overwritten.
    void SetUp() override
    {
        PrefStore::shared(); // its file stays in the test's own folder
        // qgetenv gives a null array for a variable that is not set and an empty one for a
        // variable set to nothing. TearDown needs that difference.
        saved_ = {{"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
                  {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")},
                  {"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
                  {"XDG_CONFIG_DIRS", qgetenv("XDG_CONFIG_DIRS")},
                  {"XDG_CURRENT_DESKTOP", qgetenv("XDG_CURRENT_DESKTOP")}};
        // "data" plays the user's own folder and "system" the shared one; "config" and "etc" are
        // the same pair for the mimeapps lists.
        qputenv("XDG_DATA_HOME", root_.filePath(u"data"_s).toUtf8());
        qputenv("XDG_DATA_DIRS", root_.filePath(u"system"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", root_.filePath(u"config"_s).toUtf8());
        qputenv("XDG_CONFIG_DIRS", root_.filePath(u"etc"_s).toUtf8());
        // A colon separates the names of the desktop. The first one, in lower case, is the prefix
        // of "test-mimeapps.list" in the order test below.
        qputenv("XDG_CURRENT_DESKTOP", "Test:Other");
    }
    // Runs after a failed ASSERT too, so neither a chosen application nor a changed variable
    // reaches the next test.
    void TearDown() override
    {
        Prefs::setOpenWithApp(std::nullopt);
        for (const auto &[name, value] : saved_)
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
    }

    // Installs an entry for the user and returns its path. The name is the file's without folder
    // and ending: "vendor/tool.desktop" is called "tool". The extra lines go to the end and so
    // still belong to the [Desktop Entry] group; each needs its own line break.
    QString app(const QString &relative, const QByteArray &extra = {})
    {
        const QString path = root_.filePath(u"data/applications/"_s + relative);
        writeFile(path, "[Desktop Entry]\nType=Application\nName=" +
                            QFileInfo(relative).baseName().toUtf8() + "\nExec=true %f\n" + extra);
        return path;
    }
    // Installs an entry in the shared folder, where one with the same id as a user's entry can be
    // placed to test which of them wins.
    QString systemApp(const QString &relative)
    {
        const QString path = root_.filePath(u"system/applications/"_s + relative);
        writeFile(path, "[Desktop Entry]\nType=Application\nName=System\nExec=true %f\n");
        return path;
    }
    // Only builds the path and creates nothing, so it also serves for files that must be missing.
    QString path(const QString &relative) { return root_.filePath(relative); }

    // Belongs to the fixture, so the folder exists before SetUp and is deleted only after TearDown
    // has put the variables back.
    QTemporaryDir root_;
    // The names are string literals, so the stored pointers stay valid until TearDown.
    std::vector<std::pair<const char *, QByteArray>> saved_;
};

// An id is the path below "applications" with "-" for each slash: "vendor/tool.desktop" is found
// as "vendor-tool.desktop". An id that leads nowhere gives an empty string.
TEST_F(MimeDefaults, FindsEntriesByIdIncludingSubfolders)
{
    const QString own = app(u"viewer.desktop"_s);
    const QString vendor = app(u"vendor/tool.desktop"_s);
    // Has the same id as the user's entry. Only its presence matters, so its path is never
    // compared.
    const QString system = systemApp(u"viewer.desktop"_s);
    const QString onlySystem = systemApp(u"other.desktop"_s);
    EXPECT_EQ(DesktopEntry::findById(u"viewer.desktop"_s), own); // the user's own comes first
    EXPECT_EQ(DesktopEntry::findById(u"vendor-tool.desktop"_s), vendor);
    EXPECT_EQ(DesktopEntry::findById(u"other.desktop"_s), onlySystem);
    EXPECT_EQ(DesktopEntry::findById(u"missing.desktop"_s), QString());
    EXPECT_EQ(DesktopEntry::findById(u"../viewer.desktop"_s), QString());
    Q_UNUSED(system);
}

// The steps build on each other: each adds a list while the earlier ones stay in place, so a
// changed answer shows which list has precedence. Moving a step would change what the others
// prove.
TEST_F(MimeDefaults, DefaultFollowsTheMimeappsOrder)
{
    const QString first = app(u"first.desktop"_s);
    const QString second = app(u"second.desktop"_s);
    const QString desktopOnly = app(u"desktop-only.desktop"_s);
    app(u"hidden.desktop"_s, "Hidden=true\n");
    // Named in no mimeapps list, so only the cache written at the end can lead to it.
    const QString cached = systemApp(u"cached.desktop"_s);

    // Nothing configured: nothing found.
    EXPECT_EQ(DesktopEntry::defaultFor(u"image/png"_s), QString());

    // Missing and hidden entries are skipped in favour of the next installed one.
    writeFile(path(u"config/mimeapps.list"_s),
              "[Added Associations]\nimage/png=first.desktop;\n"
              "[Default Applications]\nimage/png=missing.desktop;hidden.desktop;second.desktop;\n");
    // The list is tried from the left: "missing.desktop" is not installed, "hidden.desktop" is
    // marked as hidden, so the third entry wins. The added association would give "first.desktop",
    // but a default comes before it.
    EXPECT_EQ(DesktopEntry::defaultFor(u"image/png"_s), second);
    // Without a default the added association counts.
    EXPECT_EQ(DesktopEntry::defaultFor(u"image/jpeg"_s), QString());
    // This list lies in the system's configuration folder, and it is read although the user has a
    // list too. The value has no closing semicolon here, which must make no difference.
    writeFile(path(u"etc/mimeapps.list"_s), "[Added Associations]\nimage/jpeg=first.desktop\n");
    EXPECT_EQ(DesktopEntry::defaultFor(u"image/jpeg"_s), first);

    // The current desktop's own list comes before the general one.
    writeFile(path(u"config/test-mimeapps.list"_s),
              "[Default Applications]\nimage/png=desktop-only.desktop\n");
    // The general list still names "second.desktop" for this type, so the answer can only come
    // from the desktop's own list.
    EXPECT_EQ(DesktopEntry::defaultFor(u"image/png"_s), desktopOnly);

    // Last resort: what the installed entries announce in mimeinfo.cache.
    writeFile(path(u"system/applications/mimeinfo.cache"_s),
              "[MIME Cache]\nimage/x-vistrel-test=missing.desktop;cached.desktop;\n");
    // The missing entry is skipped here as well, as in the mimeapps lists.
    EXPECT_EQ(DesktopEntry::defaultFor(u"image/x-vistrel-test"_s), cached);
}

// The stored choice may be empty, a path to an entry, an id, or the path of a program. Each form
// must lead to the right path and display name.
TEST_F(MimeDefaults, ChosenApplicationWhileItExistsElseTheDefaultViewer)
{
    // The default for image/png, and therefore the answer whenever the stored choice is empty or
    // leads nowhere.
    const QString viewer = app(u"viewer.desktop"_s);
    writeFile(path(u"config/mimeapps.list"_s),
              "[Default Applications]\nimage/png=viewer.desktop\n");
    const QString chosen = app(u"vendor/chosen.desktop"_s, "Name[zh_CN]=选中\n");
    const QString unnamed = path(u"data/applications/unnamed.desktop"_s);
    writeFile(unnamed, "[Desktop Entry]\nType=Application\nExec=true\n");
    const QString program = path(u"bin/my-viewer"_s);
    writeFile(program, "#!/bin/sh\n", true);

    // "stored" goes into the preference; "path" and "name" are what OpenWith has to make of it.
    struct Case {
        std::optional<QString> stored;
        QString path;
        QString name;
    };
    const Case cases[] = {
        {std::nullopt, viewer, u"viewer"_s},
        {chosen, chosen, u"chosen"_s},
        {u"vendor-chosen.desktop"_s, chosen, u"chosen"_s}, // a desktop file id
        {unnamed, unnamed, u"unnamed"_s},                  // no Name: the file's, less ".desktop"
        {program, program, u"my-viewer"_s},
        // Deleted or moved: the default viewer again; the stale choice stays stored.
        {path(u"gone/old.desktop"_s), viewer, u"viewer"_s},
        {u"gone.desktop"_s, viewer, u"viewer"_s},
    };
    // The preference is read back last, after both look-ups, to show that they leave it as it was.
    for (const Case &c : cases) {
        Prefs::setOpenWithApp(c.stored);
        SCOPED_TRACE(c.stored.value_or(u"(none)"_s).toStdString());
        EXPECT_EQ(OpenWith::appPath(), c.path);
        EXPECT_EQ(OpenWith::appName(), c.name);
        EXPECT_EQ(Prefs::openWithApp(), c.stored);
    }
}

// Starts a real program through a desktop entry and an executable path; the program writes
// the arguments it received, NUL-separated, to a file.
class Launching : public ::testing::Test {
protected:
    void SetUp() override
    {
        script_ = dir_.filePath(u"record args.sh"_s);
        // The script takes its first argument as the output path and records the rest. It writes
        // to a ".part" file and renames it when done, so a waiting test never sees a half-written
        // list under the final name.
        writeFile(script_,
                  "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\0' \"$@\" > \"$out.part\"\n"
                  "mv \"$out.part\" \"$out\"\n",
                  true);
        // The name is full of characters with a meaning to a shell. If one evaluated it, "$(touch
        // pwned)" would run a command and leave a file behind.
        image_ = dir_.filePath(u"shot $(touch pwned) ;|&<>*?'\"`\\ 1.png"_s);
        writeFile(image_, "png");
    }

    // Waits for the script's output, since the program runs on its own and may finish after the
    // launch call has returned. If no file appears, the expectation fails and the result is empty.
    QStringList argumentsReceived(const QString &out)
    {
        EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(out); }));
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Each argument ends with a NUL, so "a", "b" is stored as a, NUL, b, NUL and splits into
        // "a", "b" and an empty rest, which is dropped. A script called with nothing to record
        // still prints one NUL, which reads as a single empty argument.
        QStringList args;
        for (const QByteArray &arg : file.readAll().split('\0'))
            args << QString::fromUtf8(arg);
        args.removeLast(); // after the last NUL
        return args;
    }

    // The programs started here are the test's own stand-ins.
    test::UseRealLauncher real_;
    QTemporaryDir dir_;
    QString script_;
    QString image_;
};

// The whole way through an entry: Exec is parsed, %f replaced and the program started.
TEST_F(Launching, FilePathReachesTheProgramUnchanged)
{
    const QString out = dir_.filePath(u"out1"_s);
    const QString entry = dir_.filePath(u"recorder.desktop"_s);
    // The script's path holds a blank: quoted in Exec. The value escape "\s" is a blank,
    // which separates arguments like any other.
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" +
                         script_.toUtf8() + "\" \"" + out.toUtf8() + "\" first\\sarg %f\n");

    // An empty string means that the program was started; anything else is the reason why not.
    EXPECT_EQ(OpenWith::launch(entry, image_), QString());
    // The output path is missing from the list because the script shifts it away before recording.
    EXPECT_EQ(show(argumentsReceived(out)), show(QStringList{u"first"_s, u"arg"_s, image_}));
    EXPECT_FALSE(QFile::exists(dir_.filePath(u"pwned"_s)));
}

// Unlike the test before, the entry is not passed in: open() has to find it through the
// preference.
TEST_F(Launching, OpenUsesTheChosenApplication)
{
    const QString out = dir_.filePath(u"out3"_s);
    const QString entry = dir_.filePath(u"chosen.desktop"_s);
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Chosen\nExec=\"" + script_.toUtf8() +
                         "\" \"" + out.toUtf8() + "\" %U\n");
    Prefs::setOpenWithApp(entry);
    EXPECT_EQ(OpenWith::open(image_), QString());
    // This fixture's own code does not reset the preference, so it has to happen here, and before
    // anything that could end the test.
    Prefs::setOpenWithApp(std::nullopt);
    EXPECT_EQ(show(argumentsReceived(out)), show(QStringList{image_}));
}

TEST_F(Launching, ProgramPathGetsTheFileAsItsOnlyArgument)
{
    // A chosen program that is not a desktop entry: its one argument is the file. Our
    // recording script wants the output first, so wrap it.
    const QString out = dir_.filePath(u"out2"_s);
    const QString wrapper = dir_.filePath(u"wrapper"_s);
    // "$@" hands on each argument as it came, blanks included. The script thus sees the output
    // path and then the image, and records the image alone.
    writeFile(wrapper,
              "#!/bin/sh\nexec \"" + script_.toUtf8() + "\" \"" + out.toUtf8() + "\" \"$@\"\n",
              true);
    EXPECT_EQ(OpenWith::launch(wrapper, image_), QString());
    EXPECT_EQ(show(argumentsReceived(out)), show(QStringList{image_}));
}

// Four failures known at launch: a program that does not exist, an Exec line that cannot be
// parsed, a missing entry and a missing program file. Only the presence of a message is tested,
// not its wording.
TEST_F(Launching, FailuresAreReported)
{
    const QString entry = dir_.filePath(u"broken.desktop"_s);
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Gone\n"
                     "Exec=vistrel-no-such-program-anywhere %f\n");
    EXPECT_NE(OpenWith::launch(entry, image_), QString());
    // Overwrites the same entry, so the second launch has to read the file again.
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Bad\nExec=\"unterminated %f\n");
    EXPECT_NE(OpenWith::launch(entry, image_), QString());
    EXPECT_NE(OpenWith::launch(dir_.filePath(u"missing.desktop"_s), image_), QString());
    EXPECT_NE(OpenWith::launch(dir_.filePath(u"not-a-program"_s), image_), QString());
}

// An entry is listed if it names an image type and is neither hidden nor marked NoDisplay. That
// leaves out the text editor, the helper and the deleted entry.
TEST_F(MimeDefaults, ImageViewersAreTheInstalledEntriesThatOpenImages)
{
    app(u"zviewer.desktop"_s, "MimeType=image/png;image/jpeg;\n");
    app(u"vendor/aviewer.desktop"_s, "MimeType=image/webp\n");
    app(u"editor.desktop"_s, "MimeType=text/plain;\n");
    app(u"helper.desktop"_s, "MimeType=image/png;\nNoDisplay=true\n");
    app(u"deleted.desktop"_s, "MimeType=image/png;\nHidden=true\n");
    // The user's entry hides the system one of the same id.
    writeFile(path(u"system/applications/zviewer.desktop"_s),
              "[Desktop Entry]\nType=Application\nName=System copy\nExec=true\n"
              "MimeType=image/png;\n");
    writeFile(path(u"system/applications/sysview.desktop"_s),
              "[Desktop Entry]\nType=Application\nName=sysview\nExec=sysview %f\n"
              "MimeType=image/tiff;\n");

    // Name and id are joined so that one comparison covers both and the order. The list is sorted
    // by name: by id, "sysview.desktop" would come before "vendor-aviewer.desktop". Had the
    // system's copy slipped through, "System copy = zviewer.desktop" would show up.
    QStringList seen;
    for (const DesktopEntry &entry : OpenWith::imageViewers())
        seen << entry.name + u" = "_s + entry.id;
    EXPECT_EQ(seen, (QStringList{u"aviewer = vendor-aviewer.desktop"_s,
                                 u"sysview = sysview.desktop"_s, u"zviewer = zviewer.desktop"_s}));
}

// With no application chosen, the file's type decides, so two types can name two different
// programs.
TEST_F(MimeDefaults, TheNamedProgramIsTheOneThatOpensTheFilesType)
{
    app(u"png-viewer.desktop"_s);
    app(u"jpeg-viewer.desktop"_s);
    writeFile(path(u"config/mimeapps.list"_s),
              "[Default Applications]\nimage/png=png-viewer.desktop\n"
              "image/jpeg=jpeg-viewer.desktop\n");
    Prefs::setOpenWithApp(std::nullopt);
    EXPECT_EQ(OpenWith::appNameFor(u"image/jpeg"_s), u"jpeg-viewer"_s);
    EXPECT_EQ(OpenWith::appNameFor(u"image/png"_s), u"png-viewer"_s);
    // A type without a default of its own opens in the image viewer.
    EXPECT_EQ(OpenWith::appNameFor(u"image/heic"_s), u"png-viewer"_s);
    // A chosen application opens everything.
    const QString chosen = app(u"chosen.desktop"_s);
    Prefs::setOpenWithApp(chosen);
    EXPECT_EQ(OpenWith::appNameFor(u"image/jpeg"_s), u"chosen"_s);
    Prefs::setOpenWithApp(std::nullopt);
}

// start() can fail at two times: at once, through its return value, or later, through the
// callback, when the program ends with an error.
TEST_F(Launching, AProgramThatFailsAfterStartingIsReportedWithItsReason)
{
    const QString failing = dir_.filePath(u"failing"_s);
    writeFile(failing, "#!/bin/sh\necho 'starting' >&2\necho 'no file manager found' >&2\nexit 3\n",
              true);
    QString reason;
    // Empty, because the script did start. Its failure arrives only while the wait below runs.
    EXPECT_EQ(OpenWith::start(failing, {image_}, {}, [&](const QString &r) { reason = r; }),
              QString());
    ASSERT_TRUE(test::waitUntil([&] { return !reason.isEmpty(); }));
    // Only the last line of the error output is used, after the program's file name; "starting" is
    // dropped.
    EXPECT_EQ(reason, u"failing: no file manager found"_s);

    // Silent failures give the exit status.
    const QString silent = dir_.filePath(u"silent"_s);
    writeFile(silent, "#!/bin/sh\nexit 4\n", true);
    // Without this, the next wait would end at once on the first script's text.
    reason.clear();
    EXPECT_EQ(OpenWith::start(silent, {}, {}, [&](const QString &r) { reason = r; }), QString());
    ASSERT_TRUE(test::waitUntil([&] { return !reason.isEmpty(); }));
    EXPECT_EQ(reason, u"silent: exit status 4"_s);
    // A program that cannot start at all says so at once.
    EXPECT_NE(OpenWith::start(dir_.filePath(u"nothing"_s), {}), QString());
}

/*
 * Checks switching the program's start at login on and off through a desktop entry in the
 * autostart folder. The fixture points the XDG config variables at a temporary folder, so the
 * entries written and read belong to one test, not to the user's session. The tests call Autostart
 * to change the state, then read the result back through DesktopEntry or the file system. An empty
 * string from setEnabled means success; other text is the reason for a failure.
 */
#include "platform/Autostart.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace vistrel;
using namespace Qt::StringLiterals;

namespace {

// Private XDG config folders for one test.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old values must be taken before the two lines below overwrite them, since TearDown
        // writes them back from here.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            saved_.emplace_back(name, qgetenv(name));
        qputenv("XDG_CONFIG_HOME", root_.filePath(u"config"_s).toUtf8());
        qputenv("XDG_CONFIG_DIRS", root_.filePath(u"etc"_s).toUtf8());
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved_)
            qputenv(name, value);
    }

    QString path(const QString &relative) const { return root_.filePath(relative); }

    // Creates the parent folders first, so a test can name a nested path at once. A failed open
    // ends only this helper: a fatal assertion returns from the function it stands in, and the
    // test goes on.
    void write(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir root_;
    // Bare pointers suffice for the names because they point at string literals, which live as
    // long as the program.
    std::vector<std::pair<const char *, QByteArray>> saved_;
};

} // namespace

// Whatever the program's path holds, a desktop entry reader starts exactly that program.
TEST_F(AutostartTest, EntryStartsTheProgramWhateverItsPathHolds)
{
    // Each path holds something that an Exec line treats specially: spaces, quotes, shell
    // characters, percent codes, backslashes, control characters or non-ASCII text.
    const QString paths[] = {
        u"/usr/bin/vistrel"_s,
        u"/home/me/My Apps/vistrel"_s,
        u"/opt/a\"b'c/vis$HOME`id`/x;y|z&(w)"_s,
        u"/opt/100%/%f/vistrel"_s,
        u"/opt/back\\slash/\\\\two"_s,
        u"/opt/tab\there/new\nline"_s,
        u"/opt/中文 目录/vistrel"_s,
    };
    for (const QString &program : paths) {
        SCOPED_TRACE(program.toStdString());
        // Each round writes over the entry of the round before, so this also covers switching on
        // while already on.
        ASSERT_TRUE(Autostart::setEnabled(true, program).isEmpty());
        const auto entry = DesktopEntry::load(Autostart::entryPath());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, u"Vistrel"_s);
        EXPECT_FALSE(entry->hidden);
        const auto command = entry->command(u"/unused"_s);
        ASSERT_TRUE(command);
        // The first word after unquoting must be the path unchanged: the %f in
        // /opt/100%/%f/vistrel, for example, stays as text and is not replaced as a field code.
        EXPECT_EQ(command->first(), program);
        EXPECT_TRUE(Autostart::isEnabled());
    }
    EXPECT_EQ(Autostart::entryPath(), path(u"config/autostart/vistrel.desktop"_s));
    // A plain path needs no quotes.
    EXPECT_EQ(Autostart::execArgument(u"/usr/bin/vistrel"_s), u"/usr/bin/vistrel"_s);
}

TEST_F(AutostartTest, OffRemovesTheEntryOrHidesASystemOne)
{
    EXPECT_FALSE(Autostart::isEnabled());
    ASSERT_TRUE(Autostart::setEnabled(false, u"/usr/bin/vistrel"_s).isEmpty()); // nothing to do
    ASSERT_TRUE(Autostart::setEnabled(true, u"/usr/bin/vistrel"_s).isEmpty());
    ASSERT_TRUE(Autostart::isEnabled());
    ASSERT_TRUE(Autostart::setEnabled(false, u"/usr/bin/vistrel"_s).isEmpty());
    // No system entry exists at this point, so switching off deletes the user's file instead of
    // leaving a hiding one behind.
    EXPECT_FALSE(QFileInfo::exists(Autostart::entryPath()));
    EXPECT_FALSE(Autostart::isEnabled());

    // A package's entry starts the program until the user's own entry hides it.
    write(u"etc/autostart/vistrel.desktop"_s,
          "[Desktop Entry]\nType=Application\nName=Vistrel\nExec=vistrel\n");
    EXPECT_TRUE(Autostart::isEnabled());
    ASSERT_TRUE(Autostart::setEnabled(false, u"/usr/bin/vistrel"_s).isEmpty());
    EXPECT_FALSE(Autostart::isEnabled());
    const auto hiding = DesktopEntry::load(Autostart::entryPath());
    ASSERT_TRUE(hiding);
    EXPECT_TRUE(hiding->hidden);
    // Switching on has to replace the hiding entry, which would otherwise keep the program off.
    ASSERT_TRUE(Autostart::setEnabled(true, u"/usr/bin/vistrel"_s).isEmpty());
    EXPECT_TRUE(Autostart::isEnabled());
}

TEST_F(AutostartTest, FailureIsReported)
{
    // A file where the autostart folder should be.
    write(u"config/autostart"_s, "not a folder");
    // The entry's parent is a plain file here, so the entry cannot be created below it.
    const QString error = Autostart::setEnabled(true, u"/usr/bin/vistrel"_s);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(Autostart::isEnabled());
}

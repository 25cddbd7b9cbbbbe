// Copies of recordings that the clipboard offers for pasting: they outlive the program, and
// a later start removes only those of ours that no clipboard names any more.
#include "record/CopiedFile.h"
#include "platform/ClipboardFiles.h"
#include "support/ChildProcess.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

using record::CopiedFile;

void write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CopiedFiles, ACopyKeepsTheNameAndContentInAPrivateFolderOfItsOwn)
{
    const QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Vistrel 录屏 1.mp4"));
    write(source, "a recording");
    const CopiedFile::Copy a = CopiedFile::makeCopy(source, false);
    const CopiedFile::Copy b = CopiedFile::makeCopy(source, false);
    ASSERT_FALSE(a.path.isEmpty()) << a.error.toStdString();
    ASSERT_FALSE(b.path.isEmpty()) << b.error.toStdString();
    EXPECT_NE(QFileInfo(a.path).absolutePath(), QFileInfo(b.path).absolutePath());
    EXPECT_EQ(QFileInfo(a.path).fileName(), QFileInfo(source).fileName());
    EXPECT_EQ(read(a.path), "a recording");
    // The source goes (the window closes); the copy stays.
    QFile::remove(source);
    EXPECT_EQ(read(a.path), "a recording");
    for (const QString &folder :
         {CopiedFile::copiesFolder(), CopiedFile::cacheFolder(), QFileInfo(a.path).absolutePath()})
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions())
            << folder.toStdString();
}

// A later start: what the clipboard (here a clipboard manager of the test's own) still
// names stays, the other copies of earlier runs go, and nothing that is not ours is touched,
// whatever its name: folders without our note, a link, a note that points out of its folder,
// a file the user put beside a copy; nor a copy made by the run that clears.
TEST(CopiedFiles, ALaterStartClearsOnlyOurCopiesThatNoClipboardNames)
{
    const QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("rec.mp4"));
    write(source, "a recording");
    const QString folder = CopiedFile::copiesFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Copies of an earlier run, made by a process of its own.
    const QString made = dir.filePath(QStringLiteral("made"));
    const test::ChildEnd end = test::runChild([&] {
        QFile list(made);
        if (!list.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < 3; ++i) {
            const CopiedFile::Copy copy = CopiedFile::makeCopy(source, false);
            if (copy.path.isEmpty())
                return 2;
            list.write(QFile::encodeName(copy.path) + '\n');
        }
        return 0;
    });
    ASSERT_TRUE(end.ok());
    const QList<QByteArray> lines = read(made).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QString named = QFile::decodeName(lines[0]);   // on the clipboard
    const QString unnamed = QFile::decodeName(lines[1]); // on no clipboard
    const QString shared = QFile::decodeName(lines[2]);  // the user put a file beside it
    const QString userFile = QFileInfo(shared).absoluteDir().filePath(QStringLiteral("mine.txt"));
    write(userFile, "the user's");
    // This run's own copy.
    const QString own = CopiedFile::makeCopy(source, false).path;
    ASSERT_FALSE(own.isEmpty());

    // Not ours, whatever the names.
    const QString note = QStringLiteral(".vistrel-copy");
    const QByteArray ourNote = read(QFileInfo(named).absoluteDir().filePath(note));
    ASSERT_FALSE(ourNote.isEmpty());
    const QByteArray mark = ourNote.split('\n').first();
    write(QDir(folder).filePath(QStringLiteral("copy-NoNote/rec.mp4")), "no note");
    write(QDir(folder).filePath(QStringLiteral("copy-NoMark/rec.mp4")), "no mark");
    write(QDir(folder).filePath(QStringLiteral("copy-NoMark/") + note), "other\nrec.mp4\n");
    const QString victim = QDir(folder).filePath(QStringLiteral("victim.mp4"));
    write(victim, "the victim");
    write(QDir(folder).filePath(QStringLiteral("copy-Escape/") + note), mark + "\n../victim.mp4\n");
    // A link named like a folder of ours, to a folder that looks like one of ours.
    const QString elsewhere = dir.filePath(QStringLiteral("Documents"));
    write(QDir(elsewhere).filePath(QStringLiteral("rec.mp4")), "a document");
    write(QDir(elsewhere).filePath(note), ourNote);
    ASSERT_TRUE(QFile::link(elsewhere, QDir(folder).filePath(QStringLiteral("copy-Link"))));

    test::ClipboardOwner manager(QStringLiteral("text/uri-list"),
                                 test::ClipboardOwner::uriList({named}));
    std::optional<QStringList> offered;
    ASSERT_TRUE(test::waitUntil([&] {
        offered = clipboardFiles();
        return offered && *offered == QStringList{named};
    })) << "the clipboard does not name the copy";

    QStringList removed = CopiedFile::clearCopies(folder, *offered);
    removed.sort();
    QStringList expected{unnamed, shared};
    expected.sort();
    EXPECT_EQ(removed, expected);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(unnamed).absolutePath())) << "its folder stays";
    EXPECT_EQ(read(named), "a recording");
    EXPECT_EQ(read(own), "a recording");
    EXPECT_EQ(read(userFile), "the user's");
    EXPECT_EQ(read(QDir(folder).filePath(QStringLiteral("copy-NoNote/rec.mp4"))), "no note");
    EXPECT_EQ(read(QDir(folder).filePath(QStringLiteral("copy-NoMark/rec.mp4"))), "no mark");
    EXPECT_EQ(read(victim), "the victim");
    EXPECT_EQ(read(QDir(elsewhere).filePath(QStringLiteral("rec.mp4"))), "a document");
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("copy-Link"))).isSymLink());

    // Once the clipboard offers something else, the next start clears the last one too.
    test::ClipboardOwner other(QStringLiteral("UTF8_STRING"), "text");
    ASSERT_TRUE(test::waitUntil([&] {
        offered = clipboardFiles();
        return offered && offered->isEmpty();
    }));
    EXPECT_EQ(CopiedFile::clearCopies(folder, *offered), QStringList{named});
}

TEST(CopiedFiles, UriListsNameLocalFilesOnly)
{
    EXPECT_EQ(filesOfUriList("# comment\r\nfile:///tmp/a%20b.mp4\r\nhttp://x/y\r\n"),
              QStringList{QStringLiteral("/tmp/a b.mp4")});
    EXPECT_EQ(filesOfUriList("copy\nfile:///tmp/%E5%BD%95.mp4"),
              QStringList{QStringLiteral("/tmp/录.mp4")});
}

} // namespace
} // namespace vistrel

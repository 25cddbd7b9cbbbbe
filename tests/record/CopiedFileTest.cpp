// Copies of recordings that the clipboard offers for pasting: they outlive the program, and
// a later start removes only those of ours that no clipboard names any more. The folders they
// live in are the program's own and never a link.
#include "record/CopiedFile.h"
#include "core/Localization.h"
#include "platform/ClipboardFiles.h"
#include "platform/SafeFile.h"
#include "record/QuitNotes.h"
#include "record/RecordFiles.h"
#include "support/ChildProcess.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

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

// A process of its own that makes a copy and runs on until it is let go: an instance of the
// program that still runs (on this display or another one).
class RunningMaker {
public:
    RunningMaker(const QString &source, const QByteArray &display)
    {
        int toParent[2];
        int toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only its own ends of the pipes: a maker forked earlier ends when the test
            // closes its pipe, not when this one does.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != toParent[1] && fd != toChild[0])
                    ::close(fd);
            }
            ::alarm(60);
            qputenv("DISPLAY", display);
            const QByteArray made =
                QFile::encodeName(CopiedFile::makeCopy(source, false).path) + '\n';
            if (::write(toParent[1], made.constData(), size_t(made.size())) != made.size())
                ::_exit(1);
            char byte = 0;
            while (::read(toChild[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        release_ = toChild[1];
        QByteArray line;
        char byte = 0;
        while (::read(toParent[0], &byte, 1) == 1 && byte != '\n')
            line.append(byte);
        ::close(toParent[0]);
        copy_ = QFile::decodeName(line);
    }
    ~RunningMaker() { end(); }
    RunningMaker(const RunningMaker &) = delete;
    RunningMaker &operator=(const RunningMaker &) = delete;

    QString copy() const { return copy_; }
    // The maker ends (its copy stays).
    void end()
    {
        if (release_ >= 0)
            ::close(std::exchange(release_, -1));
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(std::exchange(pid_, -1), &status, 0);
        }
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    QString copy_;
};

// Another instance may share this home (one per X display). A start removes a copy only
// when it is sure no clipboard can still offer it: never while the instance that made it
// runs, and never judged from this display's clipboard when it was offered on another one
// or when this clipboard did not answer; those stay within a bound of age and room.
TEST(CopiedFiles, ACopyStaysWhileAClipboardThatThisStartCannotSeeMayOfferIt)
{
    const QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("rec.mp4"));
    write(source, QByteArray(64 * 1024, 'r'));
    const QString folder = CopiedFile::copiesFolder();
    ASSERT_FALSE(folder.isEmpty());
    CopiedFile::clearCopies(folder, QStringList()); // what earlier tests left
    const QByteArray here = qgetenv("DISPLAY");
    const QStringList nothingNamed;

    RunningMaker sameDisplay(source, here);
    RunningMaker otherDisplay(source, ":77");
    ASSERT_FALSE(sameDisplay.copy().isEmpty());
    ASSERT_FALSE(otherDisplay.copy().isEmpty());
    // Both makers run: neither copy goes, whatever this clipboard offers.
    EXPECT_EQ(CopiedFile::clearCopies(folder, nothingNamed), QStringList());

    sameDisplay.end();
    otherDisplay.end();
    // Ended, but this clipboard could not be read: both stay.
    EXPECT_EQ(CopiedFile::clearCopies(folder, std::nullopt), QStringList());
    // This display's clipboard names neither: only the copy offered here goes.
    EXPECT_EQ(CopiedFile::clearCopies(folder, nothingNamed), QStringList{sameDisplay.copy()});
    EXPECT_EQ(read(otherDisplay.copy()), QByteArray(64 * 1024, 'r'));

    // The bound: the newest within the room stay, older ones and those past the age go.
    RunningMaker newer(source, ":78");
    newer.end();
    const auto age = [](const QString &copy, qint64 seconds) {
        const QString note =
            QFileInfo(copy).absoluteDir().filePath(QStringLiteral(".vistrel-copy"));
        const timespec when[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(note).constData(), when,
                           AT_SYMLINK_NOFOLLOW) == 0;
    };
    ASSERT_TRUE(age(otherDisplay.copy(), 3600));
    const record::CopyBound roomForOne{24 * 3600, 100 * 1024};
    EXPECT_EQ(CopiedFile::clearCopies(folder, nothingNamed, {}, roomForOne),
              QStringList{otherDisplay.copy()});
    EXPECT_EQ(read(newer.copy()), QByteArray(64 * 1024, 'r'));
    ASSERT_TRUE(age(newer.copy(), 15 * 24 * 3600));
    EXPECT_EQ(CopiedFile::clearCopies(folder, std::nullopt), QStringList{newer.copy()});
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(newer.copy()).absolutePath()));
}

// Copy when the cache folder cannot take the copy: the message names the folder and the
// reason (a full disk, a read-only file system), and nothing half-made stays.
TEST(CopiedFiles, ACopyThatCannotBeMadeNamesTheFolderAndTheReason)
{
    const QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("rec.mp4"));
    write(source, QByteArray(256 * 1024, 'r'));
    struct Case {
        const char *name;
        int code;
    };
    for (const Case c : {Case{"full", ENOSPC}, Case{"read-only", EROFS}}) {
        SCOPED_TRACE(c.name);
        // A cache folder on a small file system of its own (so the copy cannot be a link).
        const QString cache =
            QDir(test::testRoot())
                .filePath(QStringLiteral("small-cache-%1").arg(QString::fromLatin1(c.name)));
        QDir().mkpath(cache);
        if (!test::run(QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=64k"), QStringLiteral("tmpfs"), cache})) {
            GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
        }
        struct Unmount {
            QString path;
            ~Unmount() { test::run(QStringLiteral("umount"), {path}); }
        } unmount{cache};
        struct CacheHome {
            QByteArray old = qgetenv("XDG_CACHE_HOME");
            ~CacheHome() { qputenv("XDG_CACHE_HOME", old); }
        } restore;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QString copies = CopiedFile::copiesFolder();
        ASSERT_FALSE(copies.isEmpty());
        if (c.code == EROFS) {
            ASSERT_TRUE(test::run(QStringLiteral("mount"),
                                  {QStringLiteral("-o"), QStringLiteral("remount,ro"), cache}));
        }
        const CopiedFile::Copy copy = CopiedFile::makeCopy(source, false);
        EXPECT_TRUE(copy.path.isEmpty());
        // The folder of the copy (full) or the copies' folder (read-only), and the reason.
        EXPECT_TRUE(
            copy.error.startsWith(record::folderFailure(copies, c.code).section(u':', 0, 0)))
            << copy.error.toStdString();
        EXPECT_TRUE(copy.error.endsWith(QStringLiteral(": ") + record::writeReason(c.code)))
            << copy.error.toStdString();
        EXPECT_TRUE(QDir(copies).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

// The folders the program keeps for itself (the notes of its work files, its cache, the
// copies) are made and checked without following a link: a link where one of them should be
// is refused with a message that names it, and the user's folder behind it stays as it was.
// A save of the user's goes on without the note of its work file.

// Everything below `folder` with its mode and content, to compare before and after.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    const auto describe = [](const QString &path) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QFile file(path);
        const QByteArray content =
            S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return QStringLiteral("%1 %2 %3")
            .arg(path)
            .arg(st.st_mode, 0, 8)
            .arg(QString::fromUtf8(content));
    };
    entries.append(describe(folder));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(describe(it.next()));
    entries.sort();
    return entries;
}

// Points an XDG variable elsewhere for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QString &value) : name_(name), old_(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable() { qputenv(name_, old_); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name_;
    QByteArray old_;
};

TEST(OwnFolders, ALinkWhereOurFolderShouldBeIsRefusedAndTheUsersFolderStaysAsItWas)
{
    enum class Step { save, copy, quitNote };
    struct Case {
        const char *name;
        const char *link; // below the case's folder, where the link goes
        Step step;
    };
    const Case cases[] = {
        {"work-file notes", "state/Vistrel/WorkFiles", Step::save},
        {"state folder", "state/Vistrel", Step::save},
        {"cache folder", "cache/Vistrel", Step::copy},
        {"copies", "cache/Vistrel/copied", Step::copy},
        {"cache folder at quit", "cache/Vistrel", Step::quitNote},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDir root(QDir(test::testRoot()).filePath(QStringLiteral("own-%1").arg(++round)));
        const ScopedVariable state("XDG_STATE_HOME", root.filePath(QStringLiteral("state")));
        const ScopedVariable cache("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")));
        // The user's own folder, open to others, with things of the user's in it.
        const QString mine = root.filePath(QStringLiteral("mine"));
        write(QDir(mine).filePath(QStringLiteral("notes.txt")), "the user's notes");
        write(QDir(mine).filePath(QStringLiteral("copied/old.txt")), "an old file");
        ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0755), 0);
        const QString link = root.filePath(QString::fromLatin1(c.link));
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(mine, link));
        const QStringList before = snapshot(mine);

        const QString source = root.filePath(QStringLiteral("rec.mp4"));
        write(source, "a recording");
        const QString shots = root.filePath(QStringLiteral("shots"));
        QDir().mkpath(shots);
        QString error;
        switch (c.step) {
        case Step::save: {
            // The user's save goes on without the note; only the note is refused.
            const QString saved = QDir(shots).filePath(QStringLiteral("rec.mp4"));
            EXPECT_TRUE(record::copyComplete(source, saved, &error)) << error.toStdString();
            EXPECT_EQ(QDir(shots).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QStringLiteral("rec.mp4")});
            QFile file(saved);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == "a recording");
            record::hiddenWorkPath(saved, &error);
            break;
        }
        case Step::copy: {
            const CopiedFile::Copy copy = CopiedFile::makeCopy(source, false);
            EXPECT_TRUE(copy.path.isEmpty());
            error = copy.error;
            break;
        }
        case Step::quitNote:
            EXPECT_FALSE(record::noteIfElsewhere(shots, source));
            CopiedFile::cacheFolder(&error);
            break;
        }
        EXPECT_EQ(error, record::folderFailure(link, SafeFile::notOwnFolder));
        EXPECT_TRUE(error.contains(L(QStringLiteral("不是本用户的文件夹（可能是链接）"))));
        EXPECT_EQ(snapshot(mine), before);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

// Folders of ours that exist already are made private, and only they.
TEST(OwnFolders, OurFoldersAreMadePrivateWithoutTouchingTheUsersAbove)
{
    const QDir root(QDir(test::testRoot()).filePath(QStringLiteral("own-private")));
    const QString cacheRoot = root.filePath(QStringLiteral("cache"));
    QDir().mkpath(cacheRoot + QStringLiteral("/Vistrel/copied"));
    ASSERT_EQ(::chmod(QFile::encodeName(cacheRoot).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(cacheRoot + QStringLiteral("/Vistrel")).constData(), 0755),
              0);
    ASSERT_EQ(
        ::chmod(QFile::encodeName(cacheRoot + QStringLiteral("/Vistrel/copied")).constData(), 0755),
        0);
    const ScopedVariable cache("XDG_CACHE_HOME", cacheRoot);
    QString error;
    const QString copies = CopiedFile::copiesFolder(&error);
    ASSERT_EQ(copies, cacheRoot + QStringLiteral("/Vistrel/copied")) << error.toStdString();
    const auto mode = [](const QString &path) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(copies), 0700u);
    EXPECT_EQ(mode(cacheRoot), 0755u) << "the user's cache folder";
    EXPECT_EQ(mode(CopiedFile::cacheFolder()), 0700u);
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

// The folders the program keeps for itself (the notes of its work files, its cache, the
// copies) are made and checked without following a link: a link where one of them should be
// is refused with a message that names it, and the user's folder behind it stays as it was.
#include "core/Localization.h"
#include "platform/SafeFile.h"
#include "record/CopiedFile.h"
#include "record/QuitNotes.h"
#include "record/RecordFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
        case Step::save:
            EXPECT_FALSE(record::copyComplete(
                source, QDir(shots).filePath(QStringLiteral("rec.mp4")), &error));
            EXPECT_TRUE(QDir(shots).isEmpty()) << "a work file without its note";
            break;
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

} // namespace
} // namespace vistrel

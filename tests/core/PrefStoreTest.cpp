/*
 * Exercises the preference store against real files in a temporary folder. A change goes into the
 * store first and reaches the JSON file later, through the write delay, an explicit flush, closing
 * the store or the application quitting, and the tests isolate these routes from one another.
 * Results are checked by opening a second store or by parsing the file independently. Damaged,
 * special and oversized files must be moved aside and failed writes must leave the old file alone.
 * Cases that need resource limits or could hang run in a child process.
 */
#include "core/Prefs.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace vistrel;
using namespace std::chrono_literals;

namespace {

// Gives empty bytes both for a file that cannot be opened and for one with nothing in it, so
// callers that care about the difference must also ask whether the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder first, since opening a file for writing does not. The file closes when
// the function returns, so a store opened afterwards sees all the bytes. A failed ASSERT here
// leaves this helper but not the calling test.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Empty for a missing file, for broken JSON and for valid JSON whose root is not an object. Each
// call reads the file again, so two calls in a row may see different versions while a store is
// still writing.
std::optional<QJsonObject> parsedFile(const QString &path)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readAll(path), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder, which
// is removed when the fixture is destroyed.
class PrefStoreFile : public ::testing::Test {
protected:
    // Must be declared before path, whose initialiser uses it: members are initialised in the
    // order of declaration.
    QTemporaryDir dir{vistrel::test::testRoot() + "/store-XXXXXX"};
    // The Vistrel subfolder does not exist yet, so a test that goes straight to the store also
    // relies on the store to create it.
    QString path = dir.path() + "/Vistrel/prefs.json";
};

} // namespace

TEST_F(PrefStoreFile, ValuesKeepTheirKindAcrossAFileRoundTrip)
{
    {
        // The inner scope closes this store before the file is opened again, so the values checked
        // below come from disk and not from memory. "name" holds the text "400" beside the number
        // 400 to show that the two kinds stay apart.
        PrefStore store(path);
        store.setValue("flag", true);
        store.setValue("count", 400);
        store.setValue("ratio", 0.9);
        store.setValue("name", "400");
        store.setValue("gone", "x");
        store.remove("gone");
        store.flush();
    }
    PrefStore again(path);
    // The keys come back in alphabetical order, not in the order they were set.
    EXPECT_EQ(again.keys(), (QStringList{"count", "flag", "name", "ratio"}));
    EXPECT_EQ(again.value("flag"), QJsonValue(true));
    EXPECT_EQ(again.value("count"), QJsonValue(400));
    EXPECT_EQ(again.value("ratio"), QJsonValue(0.9));
    EXPECT_TRUE(again.value("name").isString());
    EXPECT_TRUE(again.value("gone").isUndefined());
}

TEST_F(PrefStoreFile, ChangesReachTheFileWithoutAFlush)
{
    PrefStore store(path);
    store.setWriteDelay(20ms);
    store.setValue("magnifier", false);
    store.setValue("delay", 5);
    // The file may not exist at first, hence the test of the optional before the lookup. "delay"
    // was set last, so once it is in the file the earlier "magnifier" must be there too.
    ASSERT_TRUE(vistrel::test::waitUntil([&] {
        const auto object = parsedFile(path);
        return object && object->value("delay") == QJsonValue(5);
    }));
    EXPECT_EQ(parsedFile(path)->value("magnifier"), QJsonValue(false));
}

TEST_F(PrefStoreFile, PendingChangesAreWrittenWhenTheStoreCloses)
{
    {
        PrefStore store(path);
        // An hour is far longer than the test runs, so the timer cannot have written the file and
        // closing the store must have.
        store.setWriteDelay(1h);
        store.setValue("autoSave", true);
    }
    ASSERT_TRUE(parsedFile(path));
    EXPECT_EQ(parsedFile(path)->value("autoSave"), QJsonValue(true));
}

TEST_F(PrefStoreFile, WritersOnManyThreadsLeaveACompleteFileAtAllTimes)
{
    constexpr int kThreads = 8;
    constexpr int kKeysEach = 150;
    PrefStore store(path);
    // A tiny delay makes timed writes overlap with the explicit flushes of the writers.
    store.setWriteDelay(1ms);

    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    // Reads the file for as long as the writers run. Once it exists it must parse at any moment,
    // so a write that emptied or removed it first, even briefly, could be counted as torn.
    std::thread reader([&] {
        while (writing) {
            if (QFile::exists(path)) {
                if (!parsedFile(path))
                    ++torn;
                ++reads;
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&store, t] {
            for (int i = 0; i < kKeysEach; ++i) {
                // No two threads share a key, so a lost update shows up as a missing entry: 8
                // threads with 150 keys make 1200.
                store.setValue(QStringLiteral("k%1.%2").arg(t).arg(i), i);
                // True for i = 0, 10, ... 140, which makes 15 flushes per thread, or 120 running
                // against each other and the timer.
                if (i % 10 == 0)
                    store.flush();
            }
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    store.flush();
    // Cleared after the final flush, so the reader is still watching during the last write.
    writing = false;
    reader.join();

    // Without at least one read, a count of zero torn files would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    const auto object = parsedFile(path);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->size(), kThreads * kKeysEach);
    EXPECT_EQ(object->value("k7.149"), QJsonValue(149));
}

TEST_F(PrefStoreFile, AnUnreadableFileIsSetAsideAndTheStoreStartsEmpty)
{
    // Among these are JSON cut off in the middle, a valid document whose root is a list, and bytes
    // that are not UTF-8.
    const QByteArray contents[] = {"{\"presetW\": 500,", "[1, 2, 3]", "", "\xff\xfe garbage"};
    for (const QByteArray &bad : contents) {
        SCOPED_TRACE(bad.toStdString());
        // All rounds use the same path, so the copies of the previous round have to go first.
        // Otherwise ".bad.2" would be taken and the new copy would need another name.
        QFile::remove(path);
        QFile::remove(path + ".bad");
        QFile::remove(path + ".bad.2");
        writeAll(path + ".bad", "older bad copy");
        writeAll(path, bad);

        PrefStore store(path);
        EXPECT_TRUE(store.keys().isEmpty());
        // The earlier copy is kept; this one goes under the next free name.
        EXPECT_EQ(readAll(path + ".bad"), "older bad copy");
        EXPECT_EQ(readAll(path + ".bad.2"), bad);
        // The damaged file is moved and not copied, which leaves the name free for the next write.
        EXPECT_FALSE(QFile::exists(path));

        store.setValue("presetW", 640);
        store.flush();
        ASSERT_TRUE(parsedFile(path));
        EXPECT_EQ(parsedFile(path)->value("presetW"), QJsonValue(640));
        // Saving new settings must not touch the copy that was set aside.
        EXPECT_EQ(readAll(path + ".bad.2"), bad);
    }
}

TEST(SharedPrefStore, FlushesWhenTheApplicationQuits)
{
    PrefStore &store = PrefStore::shared();
    EXPECT_EQ(store.filePath(), vistrel::test::testRoot() + "/config/Vistrel/prefs.json");
    // Keeps the timer out of the picture, so the marker can reach the file only through quitting.
    store.setWriteDelay(1h);
    store.setValue("quitMarker", 42);
    // Confirms the starting point: if the marker were already on disk, finding it after the quit
    // would show nothing.
    ASSERT_FALSE(parsedFile(store.filePath()) &&
                 parsedFile(store.filePath())->contains("quitMarker"));

    // A quit requested before exec() has no effect, so it is queued to run once the event loop has
    // started.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    // The file is read before the marker is removed, and the shared store is put in order before
    // the assertions, so a failure does not leave the marker or the one-hour delay behind for
    // other tests.
    const auto object = parsedFile(store.filePath());
    store.remove("quitMarker");
    store.setWriteDelay(250ms);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->value("quitMarker"), QJsonValue(42));
}

// A full disk: the write fails, and the file keeps the settings it had.
TEST_F(PrefStoreFile, AFullDiskKeepsTheStoredSettings)
{
    {
        PrefStore store(path);
        store.setValue("presetW", 500);
        store.flush();
    }
    const QByteArray before = readAll(path);
    ASSERT_TRUE(parsedFile(path));
    // The limit on file size holds for a whole process, so it is set in a child and the test
    // program itself can go on writing.
    const vistrel::test::ChildEnd end = vistrel::test::runChild(
        [this] {
            PrefStore store(path);
            // More than the limit, less than what the file buffers before its last flush.
            store.setValue("note", QString(8000, u'x'));
            store.flush();
            return 0;
        },
        {.fileSize = 2000});
    EXPECT_TRUE(end.ok()) << end.code;
    EXPECT_EQ(readAll(path), before);
    // Looks for names that continue after ".json", hidden ones included. The name prefs.json does
    // not match, as nothing follows its extension.
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath())
                    .entryList(QDir::Files | QDir::Hidden)
                    .filter(".json.")
                    .isEmpty())
        << "no temporary file is left behind";
}

// Enough for the store, far from what reading /dev/zero to its end would take. None under
// AddressSanitizer, whose shadow memory is mapped far beyond any such limit.
std::optional<rlim_t> childMemoryLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    return std::nullopt;
#else
    // Two GiB. The cast comes before the shift because 2147483648 is one more than a 32-bit int
    // can hold.
    return rlim_t(2) << 30;
#endif
}

// What is not a regular file of a sensible size is set aside like a damaged file, without
// blocking the start or reading without end.
TEST_F(PrefStoreFile, SpecialFilesAreSetAsideWithoutBlocking)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
    };
    // Opening a FIFO for reading normally waits for a writer, /dev/zero never reaches an end, and
    // the last file is 5242880 blanks.
    const Case cases[] = {
        {"a FIFO", [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p), 0600), 0); }},
        {"a link to /dev/zero", [](const QString &p) { QFile::link("/dev/zero", p); }},
        {"a file of 5 MiB", [](const QString &p) { writeAll(p, QByteArray(5 << 20, ' ')); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This deletes the temporary folder itself along with the previous case's ".bad" copy, so
        // the next line has to build the whole path again.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        c.make(path);
        // The time limit turns a store that blocks into a failed case instead of a test run that
        // hangs.
        const vistrel::test::ChildEnd end = vistrel::test::runChild(
            [this] {
                PrefStore store(path);
                // A status of its own tells "settings appeared from nowhere" apart from a crash or
                // a limit that was hit.
                if (!store.keys().isEmpty())
                    return 2;
                store.setValue("presetW", 640);
                store.flush();
                return 0;
            },
            {.seconds = 10, .memory = childMemoryLimit()});
        EXPECT_TRUE(end.ok()) << (end.exited ? "status " : "signal ") << end.code;
        // exists() follows a link to its target while isSymLink() looks at the entry itself, so a
        // link that was set aside counts whatever it points to.
        EXPECT_TRUE(QFileInfo(path + ".bad").isSymLink() || QFileInfo::exists(path + ".bad"));
        ASSERT_TRUE(parsedFile(path));
        EXPECT_EQ(parsedFile(path)->value("presetW"), QJsonValue(640));
    }
}

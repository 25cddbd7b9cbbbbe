#include "e2e/E2eSupport.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <memory>

using namespace vistrel;

namespace {

// ffprobe's duration of a file in seconds; 0 when it is no readable video.
double playableSeconds(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
             QStringLiteral("json"), QStringLiteral("-show_format"),
             QStringLiteral("-show_streams"), path});
    p.waitForFinished(30000);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    bool video = false;
    for (const QJsonValue &s : o.value(QStringLiteral("streams")).toArray())
        video = video || s.toObject().value(QStringLiteral("codec_type")).toString() ==
                             QStringLiteral("video");
    if (!video)
        return 0;
    return o.value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

// A screenshots folder at `path` on a small file system of its own, read-only or full to the
// last block; null where it cannot be mounted (that needs root).
std::unique_ptr<test::SmallFileSystem> smallShots(const QString &path, bool readOnly)
{
    auto small =
        std::make_unique<test::SmallFileSystem>(path, readOnly ? QStringLiteral("ro") : QString());
    if (!small->mounted())
        return nullptr;
    if (!readOnly) {
        EXPECT_TRUE(small->fill());
    }
    return small;
}

} // namespace

// Alt+V, a region dragged in the overlay, then SIGTERM while recording: the program ends
// normally and leaves a complete recording in the screenshots folder.
TEST(RecordingRoad, TerminatingWhileRecordingLeavesAPlayableFile)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::moveTo(QPoint(200, 200)));
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    ASSERT_TRUE(app.waitForOverlays(QGuiApplication::screens().size()));
    ASSERT_TRUE(test::drag(QPoint(200, 200), QPoint(520, 440)));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("开始录屏 320x240")));
    QElapsedTimer clock;
    clock.start();
    test::waitUntil([&] { return clock.elapsed() > 1500; });
    ASSERT_TRUE(app.stop(15000)) << "the program did not end normally";
    const QStringList files = QDir(app.saveDir()).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_GT(playableSeconds(QDir(app.saveDir()).filePath(files.first())), 1.0);
}

// The recording hotkey starts with a region and stops with a second press: the result window
// opens, and closing it takes the temporary recording away.
TEST(RecordingRoad, SecondHotkeyPressStopsAndOpensTheResultWindow)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::moveTo(QPoint(300, 300)));
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    ASSERT_TRUE(app.waitForOverlays(QGuiApplication::screens().size()));
    ASSERT_TRUE(test::drag(QPoint(300, 300), QPoint(500, 420)));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("开始录屏 200x120")));
    const auto named = [&](const QString &name) {
        for (const e2e::XWindow &w : app.windows()) {
            if (w.name == name)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(test::waitUntil([&] { return named(QStringLiteral("Vistrel recording")); }));
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("Screen Recording")); }, 20000));
    EXPECT_FALSE(named(QStringLiteral("Vistrel recording"))) << "the stop panel went";
    ASSERT_TRUE(app.stop());
}

namespace {

// Alt+V and a region dragged in the overlay; true once the recording has started.
bool windowNamed(const e2e::VistrelApp &app, const std::function<bool(const QString &)> &match)
{
    for (const e2e::XWindow &w : app.windows()) {
        if (match(w.name))
            return true;
    }
    return false;
}

// Alt+V and a region dragged in the overlay; true once the recording has started. A program
// without its log (its folder refused) is watched for its stop panel instead (in English).
bool startRecording(e2e::VistrelApp &app, const QString &size = QStringLiteral("320x240"),
                    bool logged = true)
{
    if (!test::moveTo(QPoint(200, 200)) || !test::key(QStringLiteral("alt+v")) ||
        !app.waitForOverlays(QGuiApplication::screens().size()) ||
        !test::drag(QPoint(200, 200), QPoint(520, 440)))
        return false;
    if (logged)
        return app.waitForLog(QStringLiteral("开始录屏 ") + size);
    return test::waitUntil([&] {
        return windowNamed(
            app, [](const QString &name) { return name == QStringLiteral("Vistrel recording"); });
    });
}

void waitMs(int ms)
{
    QElapsedTimer clock;
    clock.start();
    test::waitUntil([&] { return clock.elapsed() > ms; }, ms + 1000);
}

// Waits until a toast (or another window of the program) is named `text`.
testing::AssertionResult toastShown(const e2e::VistrelApp &app, const QString &text)
{
    if (test::waitUntil(
            [&] { return windowNamed(app, [&](const QString &name) { return name == text; }); }))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no toast \"" << text.toStdString() << "\" in\n"
                                       << app.logMessages().join(u'\n').toStdString();
}

// The owner note that a run of the program, now gone, left in its recording folder `name`.
QByteArray deadOwnerNote(const QString &name)
{
    return "Vistrel recording folder\n" + name.toUtf8() + "\n999999999 1\n";
}

// The private recording folders left in the program's temporary folder.
QStringList recordingFolders(const e2e::VistrelApp &app)
{
    return QDir(app.tempDir()).entryList({QStringLiteral("vistrel-recordings-*")}, QDir::Dirs);
}

} // namespace

// SIGKILL (as a crash or a power cut) in the middle of a recording: what was recorded is a
// playable file, and the next start moves it into the screenshots folder and says so once.
TEST(RecordingRoad, KilledRecordingIsRecoveredAtTheNextStart)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(startRecording(app));
    waitMs(3000);
    app.process().kill();
    ASSERT_TRUE(app.process().waitForFinished(10000));
    ASSERT_TRUE(QDir(app.saveDir()).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(recordingFolders(app).size(), 1);
    // A dead run's folder with nothing worth keeping goes as well.
    ASSERT_TRUE(QDir(app.tempDir()).mkpath(QStringLiteral("vistrel-recordings-empty00")));
    QFile note(app.tempDir() + QStringLiteral("/vistrel-recordings-empty00/owner"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(deadOwnerNote(QStringLiteral("vistrel-recordings-empty00")));
    note.close();

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("找回上次中断的录屏")))
        << app.logMessages().join(u'\n').toStdString();
    const QStringList files = QDir(app.saveDir()).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(files.size(), 1);
    // Named in the interface language of the run that recorded it.
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("Vistrel Screen Recording ")))
        << files.first().toStdString();
    EXPECT_GT(playableSeconds(QDir(app.saveDir()).filePath(files.first())), 1.5);
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(app, [&](const QString &name) {
            return name == QStringLiteral(
                               "Recovered an interrupted recording into the screenshot folder: ") +
                               files.first();
        });
    })) << "no toast";
    EXPECT_TRUE(test::waitUntil([&] { return recordingFolders(app).isEmpty(); }))
        << recordingFolders(app).join(u' ').toStdString();
    ASSERT_TRUE(app.stop());
}

// At start-up the recovery takes only its own dead run's folder: a link of the folders' name
// to the user's documents (with an owner note inside), a real folder of that name without a
// note and another program's work file keep everything. The screenshots folder set in the
// preferences is gone, so the recording goes to the Desktop, and the toast says both.
TEST(RecordingRoad, RecoveryTouchesNothingOfTheUsersAndNamesTheFolderItUsed)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(startRecording(app));
    waitMs(2000);
    app.process().kill();
    ASSERT_TRUE(app.process().waitForFinished(10000));
    ASSERT_EQ(recordingFolders(app).size(), 1);
    const QDir dead(QDir(app.tempDir()).filePath(recordingFolders(app).first()));
    const QStringList recorded = dead.entryList({QStringLiteral("*.mp4.part")}, QDir::Files);
    ASSERT_EQ(recorded.size(), 1);

    const QDir documents(QDir(app.home()).filePath(QStringLiteral("Documents")));
    const QDir unmarked(QDir(app.tempDir()).filePath(QStringLiteral("vistrel-recordings-NoNote")));
    const QDir desktop(QDir(app.home()).filePath(QStringLiteral("Desktop")));
    for (const QDir &dir : {documents, unmarked, desktop})
        ASSERT_TRUE(QDir().mkpath(dir.path()));
    const auto write = [](const QString &path, const QByteArray &data) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    };
    const QString video = dead.filePath(recorded.first());
    for (const QString &name :
         {QStringLiteral("holiday.mp4"),
          QStringLiteral("Vistrel Screen Recording 2026-01-02 03.04.05.mp4")}) {
        ASSERT_TRUE(QFile::copy(video, documents.filePath(name)));
        ASSERT_TRUE(QFile::copy(video, unmarked.filePath(name)));
    }
    ASSERT_TRUE(write(documents.filePath(QStringLiteral("letter.txt")), "Dear …"));
    ASSERT_TRUE(write(documents.filePath(QStringLiteral("photos/cat.jpg")), QByteArray(5000, 'c')));
    ASSERT_TRUE(write(documents.filePath(QStringLiteral("owner")),
                      deadOwnerNote(QStringLiteral("vistrel-recordings-AbCdEf"))));
    ASSERT_TRUE(
        QFile::link(documents.path(),
                    QDir(app.tempDir()).filePath(QStringLiteral("vistrel-recordings-AbCdEf"))));
    const QString lecture = desktop.filePath(QStringLiteral(".lecture.mp4.part"));
    ASSERT_TRUE(write(lecture, QByteArray(64 * 1024, 'x')));
    const auto listing = [](const QDir &dir) {
        QStringList entries;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            entries << dir.relativeFilePath(info.filePath()) + u' ' + QString::number(info.size());
        }
        entries.sort();
        return entries;
    };
    const QStringList documentsBefore = listing(documents);
    const QStringList unmarkedBefore = listing(unmarked);

    const QString gone = QDir(app.home()).filePath(QStringLiteral("Gone"));
    app.setPref(QStringLiteral("saveDir"), gone);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("找回上次中断的录屏")))
        << app.logMessages().join(u'\n').toStdString();
    const QStringList files = desktop.entryList({QStringLiteral("*.mp4")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(app, [&](const QString &name) {
            // Folders below the home folder are written as "~/…".
            return name == QStringLiteral("The screenshot folder ~/Gone is gone; an interrupted "
                                          "recording was recovered into ~/Desktop: ") +
                               files.first();
        });
    })) << "no toast naming the Desktop";
    EXPECT_TRUE(test::waitUntil([&] { return recordingFolders(app).size() == 2; }));
    EXPECT_EQ(recordingFolders(app), (QStringList{QStringLiteral("vistrel-recordings-AbCdEf"),
                                                  QStringLiteral("vistrel-recordings-NoNote")}));
    EXPECT_TRUE(QFileInfo(QDir(app.tempDir()).filePath(QStringLiteral("vistrel-recordings-AbCdEf")))
                    .isSymLink());
    EXPECT_EQ(listing(documents), documentsBefore);
    EXPECT_EQ(listing(unmarked), unmarkedBefore);
    EXPECT_TRUE(QFile::exists(lecture));
    ASSERT_TRUE(app.stop());
}

// A second start that shares the temporary folder while a recording runs leaves that
// recording alone. Before it, Alt+V with the temporary folder full says which folder and why,
// and leaves no folder behind whose note could be empty.
TEST(RecordingRoad, SecondStartSharingTheTemporaryFolderLeavesTheRunningRecording)
{
    e2e::VistrelApp first;
    const QString shared = QDir(first.home()).filePath(QStringLiteral("shared-tmp"));
    const test::SmallFileSystem small(shared, {}, QStringLiteral("32m"));
    if (!small.mounted())
        GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
    QProcessEnvironment env = first.environment();
    env.insert(QStringLiteral("TMPDIR"), shared);
    first.process().setProcessEnvironment(env);
    first.setPref(QStringLiteral("recordMic"), false);
    first.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(first.start());
    const auto folders = [&] {
        return QDir(shared).entryList({QStringLiteral("vistrel-recordings-*")}, QDir::Dirs);
    };

    ASSERT_TRUE(small.fill());
    ASSERT_TRUE(test::moveTo(QPoint(200, 200)));
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    ASSERT_TRUE(first.waitForOverlays(QGuiApplication::screens().size()));
    ASSERT_TRUE(test::drag(QPoint(200, 200), QPoint(520, 440)));
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(first, [&](const QString &name) {
            return name == QStringLiteral("Failed to start recording: cannot write to the "
                                          "temporary folder ~/shared-tmp: the disk is full");
        });
    })) << first.logMessages().join(u'\n').toStdString();
    EXPECT_TRUE(folders().isEmpty());

    small.empty();
    ASSERT_TRUE(startRecording(first));
    ASSERT_EQ(folders().size(), 1);
    const QString folder = QDir(shared).filePath(folders().first());

    e2e::VistrelApp second;
    QProcessEnvironment secondEnv = second.environment();
    secondEnv.insert(QStringLiteral("TMPDIR"), shared);
    second.process().setProcessEnvironment(secondEnv);
    second.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.waitForLog(QStringLiteral("录屏文件夹正在使用，不动：") + folder))
        << second.logMessages().join(u'\n').toStdString();
    // The recording goes on for a while after the second start.
    waitMs(2000);

    // The hotkey is the first program's: the second could not take it.
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return windowNamed(first, [](const QString &name) {
                return name == QStringLiteral("Screen Recording");
            });
        },
        20000))
        << first.logMessages().join(u'\n').toStdString();
    const QStringList recordings = QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_GT(playableSeconds(QDir(folder).filePath(recordings.first())), 2.0);
    EXPECT_TRUE(QDir(second.saveDir()).entryList({QStringLiteral("*.mp4")}).isEmpty());
    EXPECT_FALSE(second.logMessages().join(u'\n').contains(QStringLiteral("找回上次中断的录屏")));
    EXPECT_TRUE(second.stop());
    EXPECT_TRUE(first.stop());
}

// A file-size limit (a quota, a full disk as the program sees it) stops the recording early:
// the program says so and why, opens what reached the disk before the failure in the result
// window, goes on and ends normally.
TEST(RecordingRoad, FileSizeLimitStopsTheRecordingEarlyAndKeepsWhatWasWritten)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("recordSystemAudio"), true);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    // The sound keeps the file growing also while the picture stands still.
    QObject owner;
    QProcess tone(&owner);
    tone.setStandardOutputFile(QProcess::nullDevice());
    tone.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("anoisesrc=sample_rate=48000:duration=30"), QStringLiteral("-ac"),
                QStringLiteral("2"), QStringLiteral("-f"), QStringLiteral("pulse"),
                QStringLiteral("-device"), QStringLiteral("vsink"), QStringLiteral("noise")});
    app.process().setChildProcessModifier([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 96 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(startRecording(app));
    const bool failed = app.waitForLog(QStringLiteral("录屏写文件失败"), 30000);
    tone.kill();
    tone.waitForFinished();
    ASSERT_TRUE(failed) << "running: " << app.running();
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(app, [](const QString &name) {
            // Where and why, in the interface language.
            return name.startsWith(QStringLiteral("Recording stopped early: cannot write to the "
                                                  "temporary folder ~/tmp/vistrel-recordings-")) &&
                   name.endsWith(QStringLiteral(": the file size limit was reached. What was "
                                                "recorded until then was kept"));
        });
    })) << app.logMessages().join(u'\n').toStdString()
        << "\nTOASTS:" << [&] {
               QStringList names;
               for (const e2e::XWindow &w : app.windows())
                   names << w.name;
               return names.join(u'|').toStdString();
           }();
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(
            app, [](const QString &name) { return name == QStringLiteral("Screen Recording"); });
    }));
    // The result window's recording, in the private folder: whole fragments up to the limit.
    const QStringList folders = recordingFolders(app);
    ASSERT_EQ(folders.size(), 1);
    const QDir folder(QDir(app.tempDir()).filePath(folders.first()));
    const QStringList files = folder.entryList({QStringLiteral("*.mp4")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_LE(QFileInfo(folder.filePath(files.first())).size(), 96 * 1024);
    EXPECT_GT(playableSeconds(folder.filePath(files.first())), 1.0);
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.stop());
}

// Quitting where no folder can take the recording (the screenshots folder, the Desktop and
// the home are all on one full file system): nothing claims the recording was saved, it stays
// where the next start finds it, and that start puts it in place. Each start names it as what
// it is, a recording kept at the quit, not an interrupted one.
TEST(RecordingRoad, QuittingWhereNoFolderCanTakeTheRecordingKeepsItForTheNextStart)
{
    e2e::VistrelApp app;
    const QString full = QDir(app.home()).filePath(QStringLiteral("full-home"));
    const test::SmallFileSystem small(full, {}, QStringLiteral("64k"));
    if (!small.mounted())
        GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
    const QString shots = QDir(full).filePath(QStringLiteral("Screenshots"));
    ASSERT_TRUE(QDir(full).mkpath(QStringLiteral("Desktop")) && QDir().mkpath(shots));
    ASSERT_TRUE(small.fill()); // full to the last block
    QProcessEnvironment env = app.environment();
    env.insert(QStringLiteral("HOME"), full);
    app.process().setProcessEnvironment(env);
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    app.setPref(QStringLiteral("saveDir"), shots);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(startRecording(app));
    waitMs(2000);
    ASSERT_TRUE(app.stop(20000));
    EXPECT_FALSE(app.logMessages().join(u'\n').contains(QStringLiteral("退出时录屏已保存")));
    EXPECT_TRUE(app.waitForLog(QStringLiteral("退出时录屏没能存进截图文件夹")));
    QDirIterator left(full, {QStringLiteral("*.mp4*")}, QDir::Files | QDir::Hidden,
                      QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
    ASSERT_EQ(recordingFolders(app).size(), 1) << "the recording was deleted at the end";

    // Still full at the next start: it waits, and the start says of which recording.
    ASSERT_TRUE(app.start());
    const QString waiting = QStringLiteral(
        "The recording kept at the last quit could not be put into the screenshot folder (");
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(app, [&](const QString &name) { return name.startsWith(waiting); });
    })) << app.logMessages().join(u'\n').toStdString();
    ASSERT_TRUE(app.stop());
    ASSERT_EQ(recordingFolders(app).size(), 1);

    app.setPref(QStringLiteral("saveDir"), app.saveDir());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("上次退出时留下的录屏已放进：")));
    const QStringList files = QDir(app.saveDir()).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_GT(playableSeconds(QDir(app.saveDir()).filePath(files.first())), 1.0);
    EXPECT_TRUE(toastShown(
        app,
        QStringLiteral("The recording kept at the last quit is now in the screenshot folder: ") +
            files.first()));
    EXPECT_FALSE(app.logMessages().join(u'\n').contains(QStringLiteral("找回上次中断的录屏")));
    ASSERT_TRUE(app.stop());
}

namespace {

// Records a second or two and stops with the hotkey; succeeds once the result window of the
// recording is on screen with its Save button ready.
testing::AssertionResult recordIntoResultWindow(e2e::VistrelApp &app, bool logged = true)
{
    if (!startRecording(app, QStringLiteral("320x240"), logged))
        return testing::AssertionFailure()
               << "the recording did not start: " << app.logMessages().join(u'\n').toStdString();
    waitMs(1500);
    if (!test::key(QStringLiteral("alt+v")))
        return testing::AssertionFailure() << "no key press";
    if (!test::waitUntil(
            [&] {
                return windowNamed(app, [](const QString &name) {
                    return name == QStringLiteral("Screen Recording");
                });
            },
            20000))
        return testing::AssertionFailure() << "no result window";
    if (!test::waitUntil(
            [&] {
                const auto save = app.waitForControl(
                    QStringLiteral("Save to the screenshot folder (right-click or Ctrl+Shift+S "
                                   "for Save As)"),
                    1000);
                return save && save->enabled;
            },
            20000))
        return testing::AssertionFailure() << "the Save button is not ready";
    return testing::AssertionSuccess();
}

// Copy in the result window on screen; the files the clipboard then offers.
QStringList copyInResultWindow(e2e::VistrelApp &app)
{
    const auto copy = app.waitForControl(
        QStringLiteral("Copy the video file; paste it into WeChat or the file manager"));
    if (!copy || !copy->enabled || !test::click(copy->rect.center()))
        return {};
    QStringList pasted;
    test::waitUntil([&] {
        pasted = test::clipboardFiles();
        return pasted.size() == 1;
    });
    return pasted;
}

// A clipboard manager takes the file list over, as they do when the program that copied
// quits; null unless the clipboard then offers the list alone, without the program's second
// form.
std::unique_ptr<test::ClipboardOwner> managerTakesOver(const QStringList &files)
{
    auto manager = std::make_unique<test::ClipboardOwner>(QStringLiteral("text/uri-list"),
                                                          test::ClipboardOwner::uriList(files));
    const bool alone = test::waitUntil([&] {
        const auto targets =
            test::run(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")});
        return targets && !targets->contains("x-special/gnome-copied-files");
    });
    return alone ? std::move(manager) : nullptr;
}

} // namespace

// Quitting (SIGTERM, as the end of the desktop session sends it, SIGHUP that follows it, or
// the menu's Quit) while a finished recording waits unsaved in its result window: the
// recording goes into the screenshots folder as a playable file, the log says so, and nothing
// is left for the next start.
TEST(RecordingRoad, QuittingKeepsTheUnsavedRecordingOfTheResultWindow)
{
    const QStringList ways = {QStringLiteral("SIGTERM"), QStringLiteral("SIGHUP"),
                              QStringLiteral("menu")};
    for (const QString &way : ways) {
        SCOPED_TRACE(way.toStdString());
        e2e::VistrelApp app;
        app.setPref(QStringLiteral("recordMic"), false);
        app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(recordIntoResultWindow(app));
        if (way == QStringLiteral("menu"))
            ASSERT_EQ(app.request(QStringLiteral("activate quit")), QByteArray("ok\n"));
        else if (way == QStringLiteral("SIGHUP"))
            ::kill(pid_t(app.pid()), SIGHUP);
        else
            app.process().terminate();
        ASSERT_TRUE(test::waitUntil([&] { return !app.running(); }, 20000));
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
        const QStringList files = QDir(app.saveDir()).entryList({QStringLiteral("*.mp4")});
        ASSERT_EQ(files.size(), 1) << "the recording was discarded";
        EXPECT_GT(playableSeconds(QDir(app.saveDir()).filePath(files.first())), 1.0);
        // Logged with the folder it went to.
        EXPECT_TRUE(
            app.waitForLog(QStringLiteral("退出时结果窗口里未保存的录屏已存到 ") + app.saveDir()));
        EXPECT_TRUE(recordingFolders(app).isEmpty()) << "left for the next start as well";
        EXPECT_TRUE(QDir(app.saveDir()).entryList(QDir::Files | QDir::Hidden).size() == 1);
    }
}

// Saved from the result window, then killed: the next start brings no second copy back and
// says nothing of a recovery; the unfinished copy of an earlier run that was killed while
// saving goes.
TEST(RecordingRoad, KilledAfterASaveLeavesOneCopyAndNoWorkFiles)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(recordIntoResultWindow(app));
    const auto save = app.waitForControl(
        QStringLiteral("Save to the screenshot folder (right-click or Ctrl+Shift+S for Save As)"));
    ASSERT_TRUE(save);
    ASSERT_TRUE(test::click(save->rect.center()));
    ASSERT_TRUE(
        app.waitForControl(QStringLiteral("Saved. Click again to show in the file manager.")));
    const QStringList saved = QDir(app.saveDir()).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(saved.size(), 1);
    app.process().kill();
    ASSERT_TRUE(app.process().waitForFinished(10000));
    ASSERT_EQ(recordingFolders(app).size(), 1);
    // What a run killed in the middle of a save leaves: a hidden work file no one holds,
    // noted as the program's own; beside it another program's work file.
    const QString stray = QDir(app.saveDir())
                              .filePath(QStringLiteral(".") + saved.first() +
                                        QStringLiteral(".0a1b2c3d4e5f6a7b.part"));
    const QString foreign = QDir(app.saveDir()).filePath(QStringLiteral(".lecture.mp4.part"));
    for (const QString &path : {stray, foreign}) {
        QFile part(path);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(QByteArray(64 * 1024, 'x'));
    }
    {
        const QString notes = QDir(app.home()).filePath(QStringLiteral("state/Vistrel/WorkFiles"));
        QDir().mkpath(notes);
        QFile note(QDir(notes).filePath(QStringLiteral("0a1b2c3d4e5f6a7b")));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(QFile::encodeName(stray) + '\n');
    }

    const qsizetype from = app.logMessages().size();
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(test::waitUntil([&] { return recordingFolders(app).isEmpty(); }))
        << "the dead run's folder stays";
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(stray); })) << "the work file stays";
    EXPECT_EQ(QDir(app.saveDir()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(foreign).fileName()} + saved);
    EXPECT_FALSE(app.waitForLog(QStringLiteral("找回上次中断的录屏"), 1000, from));
    ASSERT_TRUE(app.stop());
}

// A temporary folder that cannot take the recording: the message names the folder and the
// reason.
TEST(RecordingRoad, ReadOnlyTemporaryFolderIsNamedWithTheReason)
{
    e2e::VistrelApp app;
    const QString readOnly = QDir(app.home()).filePath(QStringLiteral("readonly-tmp"));
    const test::SmallFileSystem small(readOnly, QStringLiteral("ro"));
    if (!small.mounted())
        GTEST_SKIP() << "a read-only file system needs root (mount tmpfs)";
    QProcessEnvironment env = app.environment();
    env.insert(QStringLiteral("TMPDIR"), readOnly);
    app.process().setProcessEnvironment(env);
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::moveTo(QPoint(200, 200)));
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    ASSERT_TRUE(app.waitForOverlays(QGuiApplication::screens().size()));
    ASSERT_TRUE(test::drag(QPoint(200, 200), QPoint(520, 440)));
    QString toast;
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(app, [&](const QString &name) {
            if (!name.startsWith(QStringLiteral("Failed to start recording: ")))
                return false;
            toast = name;
            return true;
        });
    }));
    EXPECT_TRUE(toast.contains(QStringLiteral("~/readonly-tmp"))) << toast.toStdString();
    EXPECT_TRUE(toast.contains(QStringLiteral("the file system is read-only")))
        << toast.toStdString();
    ASSERT_TRUE(app.stop());
}

// A recording that the start can put nowhere (the screenshots folder is full, and the home
// with its Desktop on the same full disk) stays for the next start, and the user hears of it
// once; the next start with room puts it in place.
TEST(RecordingRoad, RecoveryThatFailsIsToldAndTriedAgain)
{
    e2e::VistrelApp app;
    const QString full = QDir(app.home()).filePath(QStringLiteral("full-home"));
    const test::SmallFileSystem small(full);
    if (!small.mounted())
        GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
    const QString shots = QDir(full).filePath(QStringLiteral("Screenshots"));
    ASSERT_TRUE(QDir(full).mkpath(QStringLiteral("Desktop")) && QDir().mkpath(shots));
    ASSERT_TRUE(small.fill()); // full to the last block
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(startRecording(app));
    waitMs(2000);
    app.process().kill();
    ASSERT_TRUE(app.process().waitForFinished(10000));
    ASSERT_EQ(recordingFolders(app).size(), 1);

    QProcessEnvironment fullHome = app.environment();
    fullHome.insert(QStringLiteral("HOME"), full);
    app.process().setProcessEnvironment(fullHome);
    app.setPref(QStringLiteral("saveDir"), shots);
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(app, [](const QString &name) {
            return name.startsWith(QStringLiteral(
                       "An interrupted recording could not be put into the screenshot folder (")) &&
                   name.contains(QStringLiteral("(~/Screenshots: the disk is full)"));
        });
    })) << app.logMessages().join(u'\n').toStdString();
    ASSERT_TRUE(app.stop());
    QDirIterator left(full, {QStringLiteral("*.mp4*")}, QDir::Files | QDir::Hidden,
                      QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << "a short or work file left: " << left.next().toStdString();
    ASSERT_EQ(recordingFolders(app).size(), 1) << "the recording was not kept for the next start";

    app.process().setProcessEnvironment(app.environment());
    app.setPref(QStringLiteral("saveDir"), app.saveDir());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("找回上次中断的录屏")));
    const QStringList files = QDir(app.saveDir()).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_GT(playableSeconds(QDir(app.saveDir()).filePath(files.first())), 1.0);
    ASSERT_TRUE(app.stop());
}

// Copy in the result window, then a clipboard manager takes the file list over (as they do
// when the program that copied quits, some at once) and the program quits: a paste still
// gets the whole recording. A later start keeps that copy while a clipboard names it and
// clears it once none does.
TEST(RecordingRoad, ACopiedRecordingOutlivesTheProgram)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(recordIntoResultWindow(app));
    const QStringList pasted = copyInResultWindow(app);
    ASSERT_EQ(pasted.size(), 1) << "nothing copied";
    auto manager = managerTakesOver(pasted);
    ASSERT_TRUE(manager);
    ASSERT_EQ(app.request(QStringLiteral("activate quit")), QByteArray("ok\n"));
    ASSERT_TRUE(test::waitUntil([&] { return !app.running(); }, 20000));
    EXPECT_EQ(test::clipboardFiles(), pasted);
    EXPECT_GT(playableSeconds(pasted.first()), 1.0) << "the pasted file is gone";

    // Still named by the manager: the next start keeps it.
    qsizetype logged = app.logMessages().size();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("复制过的录屏副本：删除 0 个"), 20000, logged));
    EXPECT_GT(playableSeconds(pasted.first()), 1.0);
    ASSERT_TRUE(app.stop());

    // Something else copied since: the start after that clears it, and only it.
    manager.reset();
    const test::ClipboardOwner other(QStringLiteral("UTF8_STRING"), "other text");
    ASSERT_TRUE(test::waitUntil([&] { return test::clipboardText() == "other text"; }));
    logged = app.logMessages().size();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("复制过的录屏副本：删除 1 个"), 20000, logged));
    EXPECT_FALSE(QFile::exists(pasted.first()));
    EXPECT_TRUE(QDir(QFileInfo(pasted.first()).absolutePath() + QStringLiteral("/..")).isEmpty());
    ASSERT_TRUE(app.stop());
}

namespace {

// An X server of the test's own beside the one of the session: another display for the same
// home, as a remote session beside a local one.
class SecondDisplay {
public:
    SecondDisplay()
    {
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1024x768x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (server_.waitForStarted() &&
            test::waitUntil([&] { return server_.canReadLine(); }, 20000))
            name_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine().trimmed());
    }
    ~SecondDisplay()
    {
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    SecondDisplay(const SecondDisplay &) = delete;
    SecondDisplay &operator=(const SecondDisplay &) = delete;
    QString name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

// Starts the program on `display` with the home, folders and log of `app`; true once it has
// cleared the copies of earlier runs (its log is the one `app` writes, from line `from`).
bool startOnDisplay(QProcess &second, const e2e::VistrelApp &app, const QString &display,
                    qsizetype from)
{
    QProcessEnvironment env = app.environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    second.setProcessEnvironment(env);
    second.setProgram(qEnvironmentVariable("VISTREL_BINARY"));
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setStandardOutputFile(QProcess::nullDevice());
    second.start();
    return second.waitForStarted() &&
           app.waitForLog(QStringLiteral("复制过的录屏副本：删除"), 30000, from);
}

bool stopProcess(QProcess &process)
{
    process.terminate();
    return test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
}

} // namespace

// Two displays share one home. A recording copied on the first stays while the first
// display's clipboard offers it: a start on the second display neither removes the copy of
// an instance that still runs, nor judges it from its own clipboard once that instance has
// ended (a clipboard manager on the first display still offers it then).
TEST(RecordingRoad, ACopyOfferedOnOneDisplaySurvivesTheStartsOnAnother)
{
    const SecondDisplay other;
    ASSERT_FALSE(other.name().isEmpty()) << "no second X server";
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(recordIntoResultWindow(app));
    const QStringList pasted = copyInResultWindow(app);
    ASSERT_EQ(pasted.size(), 1) << "nothing copied";

    for (const bool firstRuns : {true, false}) {
        SCOPED_TRACE(firstRuns ? "the first instance runs" : "the first instance has ended");
        std::unique_ptr<test::ClipboardOwner> manager;
        if (!firstRuns) {
            // A clipboard manager on the first display takes the list over, and it quits.
            manager = managerTakesOver(pasted);
            ASSERT_TRUE(manager);
            ASSERT_EQ(app.request(QStringLiteral("activate quit")), QByteArray("ok\n"));
            ASSERT_TRUE(test::waitUntil([&] { return !app.running(); }, 20000));
        }
        QProcess second;
        ASSERT_TRUE(startOnDisplay(second, app, other.name(), app.logMessages().size()))
            << app.logMessages().join(u'\n').toStdString();
        EXPECT_TRUE(stopProcess(second));
        EXPECT_FALSE(app.logMessages().contains(QStringLiteral("删除剪贴板不再提供的录屏副本：") +
                                                pasted.first()))
            << "the second display's start removed the copy";
        EXPECT_EQ(test::clipboardFiles(), pasted);
        EXPECT_GT(playableSeconds(pasted.first()), 1.0) << "the pasted file is gone";
    }
}

// A recording not saved yet where the screenshots folder cannot take it (read-only or full):
// quitting (while recording, or with it left in its window) and the start after a killed run
// put it where an image save would go, the Desktop, and say so naming both folders (after a
// quit, as nothing can be seen once the program has ended, the next start), never the
// screenshots folder; nothing waits in the temporary folder.
TEST(RecordingRoad, ARecordingTheScreenshotsFolderCannotTakeGoesToTheDesktop)
{
    enum class End { Quit, QuitFromWindow, Killed };
    struct Case {
        const char *name;
        bool readOnly;
        End end;
        const char *toast; // %1: the recording's name
    };
    const Case cases[] = {
        {"read-only, quit while recording", true, End::Quit,
         "At the last quit the screenshot folder ~/small-shots could not be written; the "
         "recording went to ~/Desktop/%1"},
        {"full, quit while recording", false, End::Quit,
         "At the last quit the screenshot folder ~/small-shots could not be written; the "
         "recording went to ~/Desktop/%1"},
        {"full, quit with it left in its window", false, End::QuitFromWindow,
         "At the last quit the screenshot folder ~/small-shots could not be written; the "
         "recording went to ~/Desktop/%1"},
        {"read-only, killed while recording", true, End::Killed,
         "The screenshot folder ~/small-shots is not writable; an interrupted recording was "
         "recovered into ~/Desktop: %1"},
        {"full, killed while recording", false, End::Killed,
         "Screenshot folder unusable (~/small-shots: the disk is full); interrupted recording "
         "recovered into ~/Desktop: %1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::VistrelApp app;
        const QString shots = QDir(app.home()).filePath(QStringLiteral("small-shots"));
        const auto small = smallShots(shots, c.readOnly);
        if (!small)
            GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
        app.setPref(QStringLiteral("recordMic"), false);
        app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
        app.setPref(QStringLiteral("saveDir"), shots);
        ASSERT_TRUE(app.start());
        if (c.end == End::QuitFromWindow) {
            ASSERT_TRUE(recordIntoResultWindow(app));
        } else {
            ASSERT_TRUE(startRecording(app));
            waitMs(2000);
        }
        if (c.end == End::Killed) {
            app.process().kill();
            ASSERT_TRUE(app.process().waitForFinished(10000));
            ASSERT_EQ(recordingFolders(app).size(), 1);
            ASSERT_TRUE(app.start());
            ASSERT_TRUE(app.waitForLog(QStringLiteral("找回上次中断的录屏")))
                << app.logMessages().join(u'\n').toStdString();
        } else {
            ASSERT_TRUE(app.stop(20000));
        }
        const QDir desktop(QDir(app.home()).filePath(QStringLiteral("Desktop")));
        const QStringList files = desktop.entryList({QStringLiteral("*.mp4")});
        ASSERT_EQ(files.size(), 1) << "the recording did not go to the Desktop";
        EXPECT_GT(playableSeconds(desktop.filePath(files.first())), 0.5);
        EXPECT_TRUE(test::waitUntil([&] { return recordingFolders(app).isEmpty(); }))
            << "left in the temporary folder: " << recordingFolders(app).join(u' ').toStdString();
        EXPECT_TRUE(
            QDir(shots).entryList({QStringLiteral("*.mp4*")}, QDir::Files | QDir::Hidden).isEmpty())
            << "a short or hidden file in the screenshots folder";
        if (c.end != End::Killed) {
            ASSERT_TRUE(app.start());
        }
        EXPECT_TRUE(toastShown(app, QString::fromUtf8(c.toast).arg(files.first())));
        ASSERT_TRUE(app.stop());
    }
}

// Saved from its window while the screenshots folder is read-only: the recording goes to the
// Desktop, and the toast and the Save button's tip say so, as an image save does.
TEST(RecordingRoad, SavingWithAReadOnlyScreenshotsFolderSaysWhereTheFileWent)
{
    e2e::VistrelApp app;
    const QString readOnly = QDir(app.home()).filePath(QStringLiteral("readonly-shots"));
    const test::SmallFileSystem small(readOnly, QStringLiteral("ro"));
    if (!small.mounted())
        GTEST_SKIP() << "a read-only file system needs root (mount tmpfs)";
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    app.setPref(QStringLiteral("saveDir"), readOnly);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(recordIntoResultWindow(app));
    const auto save = app.waitForControl(
        QStringLiteral("Save to the screenshot folder (right-click or Ctrl+Shift+S for Save As)"));
    ASSERT_TRUE(save);
    ASSERT_TRUE(test::click(save->rect.center()));
    const QDir desktop(QDir(app.home()).filePath(QStringLiteral("Desktop")));
    ASSERT_TRUE(
        test::waitUntil([&] { return desktop.entryList({QStringLiteral("*.mp4")}).size() == 1; }));
    const QString saved = desktop.filePath(desktop.entryList({QStringLiteral("*.mp4")}).first());
    EXPECT_TRUE(
        toastShown(app, QStringLiteral("The save folder can't be used; saved to: ") + saved));
    EXPECT_TRUE(app.waitForControl(
        QStringLiteral("Saved to %1. Click again to show in the file manager.").arg(saved)));
    EXPECT_GT(playableSeconds(saved), 1.0);
    ASSERT_TRUE(app.stop());
}

// With the program's state folder a link (its log, its notes of unfinished files), the start
// names that folder once, and the user's recordings are saved and recovered all the same;
// nothing is written behind the link.
TEST(RecordingRoad, ALinkedStateFolderIsNamedAndStopsNoSave)
{
    e2e::VistrelApp app;
    const QString elsewhere = QDir(app.home()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(QDir(app.home()).filePath(QStringLiteral("state"))));
    ASSERT_TRUE(QFile::link(elsewhere, QDir(app.home()).filePath(QStringLiteral("state/Vistrel"))));
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    const QString named = QStringLiteral("~/state/Vistrel is a link or not a folder of this user, "
                                         "so nothing is written into it; screenshots and "
                                         "recordings are saved as usual");
    // No log to wait on: the start is seen by its toast.
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(toastShown(app, named));
    ASSERT_TRUE(recordIntoResultWindow(app, false));
    const auto save = app.waitForControl(
        QStringLiteral("Save to the screenshot folder (right-click or Ctrl+Shift+S for Save As)"));
    ASSERT_TRUE(save);
    ASSERT_TRUE(test::click(save->rect.center()));
    EXPECT_TRUE(toastShown(app, QStringLiteral("Saved to the screenshot folder")));
    ASSERT_TRUE(
        app.waitForControl(QStringLiteral("Saved. Click again to show in the file manager.")));
    const QStringList saved = QDir(app.saveDir()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(saved.size(), 1) << saved.join(u' ').toStdString();
    EXPECT_GT(playableSeconds(QDir(app.saveDir()).filePath(saved.first())), 1.0);

    // Killed in the middle of the next recording: the next start recovers it.
    ASSERT_TRUE(startRecording(app, QStringLiteral("320x240"), false));
    waitMs(2000);
    app.process().kill();
    ASSERT_TRUE(app.process().waitForFinished(10000));
    ASSERT_TRUE(app.launch());
    EXPECT_TRUE(test::waitUntil([&] {
        return windowNamed(app, [&](const QString &name) {
            return name.startsWith(QStringLiteral("Recovered")) && name.endsWith(named);
        });
    }));
    EXPECT_TRUE(test::waitUntil([&] {
        return QDir(app.saveDir()).entryList({QStringLiteral("*.mp4")}).size() == 2;
    })) << QDir(app.saveDir()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return recordingFolders(app).isEmpty(); }));
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "written behind the link";
    ASSERT_TRUE(app.stop());
}

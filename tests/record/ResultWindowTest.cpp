// The result window of a finished recording: save, copy, trim, GIF and its temporary file.
#include "MediaProbe.h"
#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "record/Mp4Writer.h"
#include "record/QuitNotes.h"
#include "record/RecordFiles.h"
#include "record/RecordResultWindow.h"
#include "record/TrimBar.h"
#include "record/VideoFile.h"
#include "support/ChildProcess.h"
#include "support/DesktopTools.h"
#include "support/LaunchRecorder.h"
#include "support/OpenWindows.h"
#include "support/SmallFileSystem.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace vistrel {
namespace {

using namespace vistrel::test;

class ResultWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpRecordingOnly();
        RecordResultWindow::open(path_, false);
        ASSERT_EQ(test::livingWindows<RecordResultWindow>().size(), 1);
        window_ = test::livingWindows<RecordResultWindow>().first();
        ASSERT_TRUE(waitUntil([this] {
            return !window_->busy() && window_->buttons()[0]->isEnabled() &&
                   !window_->infoText().isEmpty();
        }));
    }

    // A fresh screenshots folder and a three-second recording in a temporary folder.
    void SetUpRecordingOnly(int audioTracks = 0)
    {
        folder_ = QDir(testRoot()).filePath(QStringLiteral("shots-%1").arg(++round_));
        QDir().mkpath(folder_);
        Prefs::setSaveDir(folder_);
        Prefs::setAutoSave(false);
        temp_ = QDir(testRoot()).filePath(QStringLiteral("tmp-%1").arg(round_));
        QDir().mkpath(temp_);
        path_ = QDir(temp_).filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4"));
        // Three seconds of a moving square.
        record::Mp4Writer writer;
        record::Mp4Writer::Options o;
        o.path = path_;
        o.source = o.output = QSize(320, 240);
        for (int i = 0; i < audioTracks; ++i)
            o.audio.append(2);
        QString error;
        ASSERT_TRUE(writer.open(o, &error));
        QImage frame(320, 240, QImage::Format_RGB32);
        std::vector<std::int16_t> tone(1584 * 2);
        for (int ms = 0; ms < 3000; ms += 33) {
            for (int i = 0; i < 1584; ++i)
                tone[std::size_t(2 * i)] = tone[std::size_t(2 * i + 1)] =
                    std::int16_t(6000 * std::sin((ms * 48 + i) * 0.05));
            for (int track = 0; track < audioTracks; ++track)
                ASSERT_TRUE(writer.addAudio(track, tone.data(), 1584, ms * 1000LL, &error));
            frame.fill(QColor(20, 40, 60));
            for (int y = 100; y < 140; ++y)
                for (int x = ms / 12; x < ms / 12 + 40; ++x)
                    frame.setPixel(x, y, qRgb(250, 250, 250));
            ASSERT_TRUE(writer.addVideo(frame, ms * 1000LL, &error));
        }
        ASSERT_TRUE(writer.finish(3000000, &error));
    }

    void TearDown() override
    {
        for (RecordResultWindow *w : test::livingWindows<RecordResultWindow>())
            w->close();
        waitUntil([] { return test::livingWindows<RecordResultWindow>().isEmpty(); });
    }

    // Save (or Save As when the file is given) and wait until its copy has been made.
    void save()
    {
        window_->save(false);
        ASSERT_TRUE(waitUntil([this] { return !window_->busy(); }, 20000));
    }

    QList<QUrl> clipboardUrls() const
    {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        return mime && mime->hasFormat(QStringLiteral("text/uri-list")) ? mime->urls()
                                                                        : QList<QUrl>();
    }

    static inline int round_ = 0;
    QString folder_;
    QString temp_;
    QString path_;
    RecordResultWindow *window_ = nullptr;
};

TEST_F(ResultWindowTest, SavingCopiesOnceThenRevealsAndTakesAFreeName)
{
    // A file of the same name is already there: the copy gets " (2)".
    QFile existing(QDir(folder_).filePath(QFileInfo(path_).fileName()));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    save();
    const QString second =
        QDir(folder_).filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05 (2).mp4"));
    EXPECT_EQ(window_->savedPath(), second);
    EXPECT_EQ(QFileInfo(second).size(), QFileInfo(path_).size());
    EXPECT_EQ(toastText(), L(QStringLiteral("已保存到截图文件夹")));
    EXPECT_EQ(window_->buttons()[0]->toolTip(),
              L(QStringLiteral("已保存，再点一次在文件管理器中显示")));
    EXPECT_TRUE(waitUntil([&] {
        return window_->infoText().endsWith(
            LF(QStringLiteral("，已保存到 %@"), {QFileInfo(folder_).fileName()}));
    }));

    // The second click shows the copy in the file manager instead of writing another.
    launches().calls.clear();
    save();
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files).size(), 2);
    const LaunchRecorder::Call reveal{QStringLiteral("reveal"), second, {}};
    EXPECT_EQ(launches().calls, QList<LaunchRecorder::Call>{reveal});

    // Gone in between: the next click copies again under the first free name.
    QFile::remove(second);
    save();
    EXPECT_EQ(window_->savedPath(), second);
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(launches().calls.size(), 1) << "nothing more to show";
}

// Copy before a save offers a copy of the recording of its own in the program's cache folder
// (the recording itself goes with the window); after a save, the saved copy.
TEST_F(ResultWindowTest, CopyOffersTheFileAsAUriListAndClosingDeletesTheRecording)
{
    window_->copyFile();
    ASSERT_TRUE(waitUntil([&] { return clipboardUrls().size() == 1; }));
    const QString copy = clipboardUrls().first().toLocalFile();
    const QString cache = QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("Vistrel");
    EXPECT_TRUE(copy.startsWith(cache + u'/')) << copy.toStdString();
    EXPECT_EQ(QFileInfo(copy).fileName(), QFileInfo(path_).fileName()) << "pasted under its name";
    EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(path_).size());
    EXPECT_EQ(toastText(), L(QStringLiteral("已复制视频，可以直接粘贴")));
    // Private to the user, as the recording was.
    EXPECT_EQ(QFileInfo(cache).permissions() & 0x0077, QFileDevice::Permissions());
    save();
    window_->copyFile();
    EXPECT_EQ(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(window_->savedPath())});
    const QString saved = window_->savedPath();
    window_->close();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(path_); }));
    EXPECT_TRUE(QFile::exists(saved)) << "saved copies stay";
}

// Copy, then close the window: a paste later still gets the whole recording, also when a
// clipboard manager has taken the clipboard over with the same file list (as they do when
// the program that copied quits, some at once) or something else was copied since. The
// temporary recording itself goes with the window.
class CopiedRecordingTest : public ResultWindowTest,
                            public ::testing::WithParamInterface<bool /* a manager */> {};

TEST_P(CopiedRecordingTest, OutlivesItsWindowWhateverOwnsTheClipboardNext)
{
    window_->copyFile();
    ASSERT_TRUE(waitUntil([&] { return clipboardUrls().size() == 1; }));
    QPointer<RecordResultWindow> closed(window_);
    window_->close();
    ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }));
    const QStringList pasted = test::clipboardFiles();
    ASSERT_EQ(pasted.size(), 1) << "the clipboard offers no file";
    std::optional<ClipboardOwner> next;
    if (GetParam())
        next.emplace(QStringLiteral("text/uri-list"), ClipboardOwner::uriList(pasted));
    else
        next.emplace(QStringLiteral("UTF8_STRING"), QByteArray("copied in another program"));
    ASSERT_TRUE(waitUntil([&] { return !QGuiApplication::clipboard()->ownsClipboard(); }));
    if (GetParam()) {
        ASSERT_EQ(test::clipboardFiles(), pasted) << "the manager does not offer the list";
    }
    // Whatever our program does with its files now has been done.
    QCoreApplication::processEvents();
    const std::optional<record::VideoFacts> facts = record::probeVideo(pasted.first());
    ASSERT_TRUE(facts.has_value()) << "the pasted file is gone";
    EXPECT_NEAR(facts->seconds, 3.0, 0.2);
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_TRUE(QDir(temp_).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ResultWindow, CopiedRecordingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ManagerTakesTheListOver"
                                                           : "AnotherProgramCopies");
                         });

TEST_F(ResultWindowTest, TrimReplacesRecordingAndSavedCopyAlsoWhenClosedMeanwhile)
{
    save();
    const QString saved = window_->savedPath();
    ASSERT_TRUE(waitUntil([&] { return window_->trimBar()->duration() > 2500; }));
    window_->trimBar()->setRange(1000, 2000);
    window_->trim();
    EXPECT_EQ(window_->infoText(), L(QStringLiteral("正在剪辑…")));
    EXPECT_FALSE(window_->buttons()[3]->isEnabled());
    // Closed while the trim runs: the trim still finishes (the saved copy gets it) and the
    // temporary recording goes afterwards.
    QPointer<RecordResultWindow> closed(window_);
    window_->close();
    // The window goes once its last step (the trim and its file steps) has finished.
    ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }, 30000));
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_NEAR(durationOf(ffprobe(saved)), 1.0, 0.1);
    EXPECT_TRUE(QDir(temp_).entryList(QDir::Files).isEmpty()) << "no work file left behind";
}

TEST_F(ResultWindowTest, AutomaticSavingCopiesAsSoonAsTheRecordingIsLoaded)
{
    window_->close();
    ASSERT_TRUE(waitUntil([] { return test::livingWindows<RecordResultWindow>().isEmpty(); }));
    SetUpRecordingOnly();
    Prefs::setAutoSave(true);
    RecordResultWindow::open(path_, false);
    RecordResultWindow *window = test::livingWindows<RecordResultWindow>().first();
    const QString saved = QDir(folder_).filePath(QFileInfo(path_).fileName());
    EXPECT_TRUE(waitUntil([&] { return window->savedPath() == saved && QFile::exists(saved); }));
    EXPECT_EQ(toastText(), L(QStringLiteral("已保存到截图文件夹")));
    Prefs::setAutoSave(false);
}

TEST_F(ResultWindowTest, GifIsSavedNextToRecordingsAndCopied)
{
    window_->exportGif();
    EXPECT_FALSE(window_->buttons()[2]->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !window_->busy(); }, 30000));
    const QString gif =
        QDir(folder_).filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.gif"));
    EXPECT_TRUE(QFile::exists(gif));
    EXPECT_EQ(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(gif)});
    EXPECT_EQ(toastText(), L(QStringLiteral("GIF 已保存到截图文件夹，并已复制")));
    // The message covers none of the window's buttons.
    ASSERT_NE(Toast::current(), nullptr);
    const QRect toast = Toast::current()->frameGeometry();
    for (QPushButton *button : window_->buttons())
        EXPECT_FALSE(toast.intersects(QRect(button->mapToGlobal(QPoint()), button->size())))
            << button->text().toStdString();
    // Made with the permissions of any file the user's programs make, and nothing else is
    // left in the folder.
    QFile reference(QDir(folder_).filePath(QStringLiteral("reference")));
    ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
    reference.close();
    EXPECT_EQ(QFileInfo(gif).permissions(), QFileInfo(reference).permissions());
    reference.remove();
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(gif).fileName()});
    EXPECT_TRUE(window_->buttons()[2]->isEnabled());
    // The info line tells the duration and size again.
    EXPECT_TRUE(waitUntil(
        [&] { return !window_->busy() && !window_->infoText().contains(QStringLiteral("GIF")); }));
}

// Save As onto an existing file on a full disk: the failure is said and the old file stays
// as it was (the copy goes to a file beside it first and replaces it only when complete).
TEST_F(ResultWindowTest, SaveAsOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    const QString chosen = QDir(folder_).filePath(QStringLiteral("chosen.mp4"));
    {
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's old file");
    }
    // Save As is offered by the button's menu (Alt+click never arrives under most window
    // managers).
    QPushButton *saveButton = window_->buttons()[0];
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10),
                                saveButton->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(saveButton, &menuEvent);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = window_->findChild<QMenu *>();
        return menu && menu->isVisible();
    }));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), L(QStringLiteral("另存为…")));
    menu->actions().first()->trigger();
    menu->close();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window_->findChild<QFileDialog *>();
        return dialog && dialog->isVisible();
    }));
    {
        ScopedFileSizeLimit limit(1000);
        QMetaObject::invokeMethod(dialog, "fileSelected", Q_ARG(QString, chosen));
        ASSERT_TRUE(waitUntil([&] { return !window_->busy(); }, 20000));
    }
    EXPECT_TRUE(toastText().startsWith(LF(QStringLiteral("保存失败：%@"), {QString()})))
        << toastText().toStdString();
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the user's old file");
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("chosen.mp4")})
        << "nothing half-written left beside it";
    EXPECT_TRUE(window_->savedPath().isEmpty());
    dialog->reject();
}

// Saved into a folder that then became read-only, and trimmed to 1 s: the saved copy could
// not be updated.
class StaleCopyTest : public ResultWindowTest {
protected:
    void trimWithAStaleCopy()
    {
        const QString path = QDir(testRoot()).filePath(QStringLiteral("ro-shots-%1").arg(round_));
        folder_ = std::make_unique<SmallFileSystem>(path, QString(), QStringLiteral("4m"));
        if (!folder_->mounted())
            GTEST_SKIP() << "a file system of its own needs root (mount tmpfs)";
        Prefs::setSaveDir(path);
        save();
        saved_ = window_->savedPath();
        ASSERT_TRUE(saved_.startsWith(path));
        savedSize_ = QFileInfo(saved_).size();
        ASSERT_TRUE(folder_->remount(QStringLiteral("ro")));
        ASSERT_TRUE(waitUntil([&] { return window_->trimBar()->duration() > 2500; }));
        window_->trimBar()->setRange(1000, 2000);
        window_->trim();
        ASSERT_TRUE(waitUntil([&] { return !window_->busy(); }, 30000));
        ASSERT_TRUE(toastText().startsWith(
            LF(QStringLiteral("已剪好，但截图文件夹里的副本没能更新：%@"), {QString()})))
            << toastText().toStdString();
    }

    void TearDown() override
    {
        ResultWindowTest::TearDown();
        folder_.reset();
    }

    std::unique_ptr<SmallFileSystem> folder_;
    QString saved_;
    qint64 savedSize_ = 0;
};

// A trim after a save whose copy cannot be updated (the folder became read-only) says so,
// and the old copy stays whole. Then the window goes on with what it shows: Copy offers the
// trimmed recording, Save says why the copy cannot be updated and, once it can, updates it.
TEST_F(StaleCopyTest, CopyAndSaveGoOnWithTheTrimmedRecording)
{
    ASSERT_NO_FATAL_FAILURE(trimWithAStaleCopy());
    if (IsSkipped())
        return;
    const QString saved = saved_;
    EXPECT_NEAR(durationOf(ffprobe(path_)), 1.0, 0.1) << "the recording itself is trimmed";
    EXPECT_EQ(QFileInfo(saved).size(), savedSize_);
    EXPECT_NEAR(durationOf(ffprobe(saved)), 3.0, 0.1);

    window_->copyFile();
    ASSERT_TRUE(waitUntil([&] { return !window_->busy() && clipboardUrls().size() == 1; }));
    EXPECT_NEAR(durationOf(ffprobe(clipboardUrls().first().toLocalFile())), 1.0, 0.1)
        << "Copy offers the untrimmed saved copy";

    launches().calls.clear();
    save();
    EXPECT_TRUE(launches().calls.isEmpty()) << "Save only showed the old copy";
    EXPECT_EQ(toastText(), LF(QStringLiteral("截图文件夹里的副本没能更新：%@"),
                              {record::folderFailure(QFileInfo(saved).absolutePath(), EROFS)}));

    ASSERT_TRUE(folder_->remount(QStringLiteral("rw")));
    save();
    EXPECT_EQ(toastText(), L(QStringLiteral("已更新截图文件夹里的副本")));
    EXPECT_EQ(window_->savedPath(), saved);
    EXPECT_NEAR(durationOf(ffprobe(saved)), 1.0, 0.1);
    save();
    EXPECT_EQ(launches().calls.size(), 1) << "up to date: the next click shows it";
}

// Closed while the saved copy is older than the trimmed recording: the trimmed recording is
// kept (the screenshots folder cannot be written, so the Desktop takes it) and the toast says
// where it went.
TEST_F(StaleCopyTest, ClosingKeepsTheTrimmedRecording)
{
    ASSERT_NO_FATAL_FAILURE(trimWithAStaleCopy());
    if (IsSkipped())
        return;
    const QString saved = saved_;
    QPointer<RecordResultWindow> closed(window_);
    window_->close();
    ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }, 30000));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString kept = QDir(desktop).filePath(QFileInfo(path_).fileName());
    ASSERT_TRUE(QFile::exists(kept)) << "the trimmed recording was discarded";
    EXPECT_NEAR(durationOf(ffprobe(kept)), 1.0, 0.1);
    EXPECT_EQ(toastText(), LF(QStringLiteral("截图文件夹里的副本没更新，剪好的录屏另存为 %@"),
                              {QDir::toNativeSeparators(kept)}));
    EXPECT_NEAR(durationOf(ffprobe(saved)), 3.0, 0.1) << "the old copy stays as it was";
    EXPECT_FALSE(QFile::exists(path_));
    QFile::remove(kept);
}

TEST_F(ResultWindowTest, TooShortATrimSaysWhy)
{
    ASSERT_TRUE(waitUntil([&] { return window_->trimBar()->duration() > 2500; }));
    window_->trimBar()->setRange(1000, 1050);
    window_->trim();
    EXPECT_EQ(toastText(), L(QStringLiteral("剪辑范围太短，至少要 0.1 秒")));
    EXPECT_FALSE(window_->busy());
}

// Closing the window while the two audio tracks are being mixed: the mix-down and the
// automatic save still run to their end, and only then does the recording go.
TEST_F(ResultWindowTest, ClosedDuringTheMixDownStillSavesAutomatically)
{
    window_->close();
    ASSERT_TRUE(waitUntil([] { return test::livingWindows<RecordResultWindow>().isEmpty(); }));
    SetUpRecordingOnly(2);
    Prefs::setAutoSave(true);
    RecordResultWindow::open(path_, true);
    QPointer<RecordResultWindow> window(test::livingWindows<RecordResultWindow>().first());
    EXPECT_TRUE(window->busy());
    window->close();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }, 30000));
    Prefs::setAutoSave(false);
    const QString saved = QDir(folder_).filePath(QFileInfo(path_).fileName());
    ASSERT_TRUE(QFile::exists(saved)) << "the automatic save was lost";
    EXPECT_EQ(streamsOf(ffprobe(saved), QStringLiteral("audio")).size(), 1);
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_TRUE(QDir(temp_).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Every button's text and the info line (with the kilobyte size of a small recording) show
// whole in each language; VISTREL_SCREENSHOT_DIR keeps a picture of each.
TEST_F(ResultWindowTest, TextsFitInEachLanguage)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        SCOPED_TRACE(AppLanguages::rawValue(language).toStdString());
        window_->close();
        ASSERT_TRUE(waitUntil([] { return test::livingWindows<RecordResultWindow>().isEmpty(); }));
        AppLanguages::setCurrentForTesting(language);
        SetUpRecordingOnly();
        RecordResultWindow::open(path_, false);
        window_ = test::livingWindows<RecordResultWindow>().first();
        ASSERT_TRUE(
            waitUntil([this] { return !window_->busy() && !window_->infoText().isEmpty(); }));
        save();
        ASSERT_TRUE(waitUntil([this] { return !window_->busy(); }));
        for (QPushButton *button : window_->buttons())
            EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
        const QLabel *info = nullptr;
        for (const QLabel *label : window_->findChildren<QLabel *>()) {
            if (label->text() == window_->infoText())
                info = label;
        }
        ASSERT_NE(info, nullptr);
        EXPECT_LE(info->fontMetrics().horizontalAdvance(window_->infoText()), info->width())
            << window_->infoText().toStdString();
        EXPECT_TRUE(window_->infoText().contains(QStringLiteral("KB")));
        if (!shots.isEmpty())
            window_->grab().save(
                QString::fromLocal8Bit(shots) +
                QStringLiteral("/record-result-%1.png").arg(AppLanguages::rawValue(language)));
    }
    AppLanguages::setCurrentForTesting(std::nullopt);
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

using namespace vistrel::test;

// Quitting with result windows open: a recording not saved whole goes into the screenshots
// folder (after a mix-down that is still running, with one audio track); one saved whole
// before is not copied again; a window the user closed keeps its way.
TEST_F(ResultWindowTest, QuittingKeepsWhatIsNotSavedWhole)
{
    enum class Before { nothing, saved, mixing, closedByUser };
    struct Case {
        const char *name;
        Before before;
        int savedFiles;
    };
    const Case cases[] = {
        {"unsaved", Before::nothing, 1},
        {"saved before", Before::saved, 1},
        {"still mixing", Before::mixing, 1},
        {"closed by the user", Before::closedByUser, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (RecordResultWindow *w : test::livingWindows<RecordResultWindow>())
            w->close();
        ASSERT_TRUE(waitUntil([] { return test::livingWindows<RecordResultWindow>().isEmpty(); }));
        const bool mixing = c.before == Before::mixing;
        SetUpRecordingOnly(mixing ? 2 : 0);
        RecordResultWindow::open(path_, mixing);
        QPointer<RecordResultWindow> window(test::livingWindows<RecordResultWindow>().first());
        if (!mixing) {
            ASSERT_TRUE(waitUntil([&] { return !window->busy(); }));
        }
        if (c.before == Before::saved) {
            window->save(false);
            ASSERT_TRUE(
                waitUntil([&] { return !window->busy() && !window->savedPath().isEmpty(); }));
        }
        if (c.before == Before::closedByUser) {
            window->close();
            ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
        }
        bool done = false;
        RecordResultWindow::finishForQuit([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
        const QStringList files = QDir(folder_).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(files.size(), c.savedFiles) << files.join(u' ').toStdString();
        if (c.savedFiles == 0)
            continue;
        EXPECT_EQ(files.first(), QFileInfo(path_).fileName());
        const QJsonObject probe = ffprobe(QDir(folder_).filePath(files.first()));
        EXPECT_NEAR(durationOf(probe), 3.0, 0.2);
        EXPECT_EQ(streamsOf(probe, QStringLiteral("audio")).size(), mixing ? 1 : 0);
        // The quit closes the window next; what the folder holds then is all there is.
        window->close();
        ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
        EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden), files);
        EXPECT_FALSE(QFile::exists(path_));
    }
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

using namespace vistrel::test;

// Whether `text` is the localized `key` with its one placeholder filled by something that
// contains `part`.
bool filledWith(const QString &text, const char *key, const QString &part)
{
    const QStringList around = L(QString::fromUtf8(key)).split(QStringLiteral("%@"));
    return around.size() == 2 && text.startsWith(around[0]) && text.endsWith(around[1]) &&
           text.contains(part);
}

// With the microphone on and the temporary folder full, the two audio tracks cannot be
// mixed beside the recording: the window says so, and Save and Copy mix them on the way
// (most players play only the first track, so the microphone would go unheard).
TEST_F(ResultWindowTest, AFullTemporaryFolderLeavesTheMixDownToSaveAndCopy)
{
    window_->close();
    ASSERT_TRUE(waitUntil([] { return test::livingWindows<RecordResultWindow>().isEmpty(); }));
    SetUpRecordingOnly(2);
    const QString full = QDir(testRoot()).filePath(QStringLiteral("full-tmp-%1").arg(round_));
    const SmallFileSystem small(full, QString(), QStringLiteral("1m"));
    if (!small.mounted())
        GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
    const QString recording = QDir(full).filePath(QFileInfo(path_).fileName());
    ASSERT_TRUE(QFile::copy(path_, recording));
    ASSERT_TRUE(small.fill());
    RecordResultWindow::open(recording, true);
    QPointer<RecordResultWindow> window(test::livingWindows<RecordResultWindow>().first());
    ASSERT_TRUE(
        waitUntil([&] { return !window->busy() && window->buttons()[1]->isEnabled(); }, 30000));
    EXPECT_TRUE(
        filledWith(toastText(), "麦克风和系统声音没能合成一条（%@），保存和复制时再合成", full))
        << toastText().toStdString();
    ASSERT_EQ(streamsOf(ffprobe(recording), QStringLiteral("audio")).size(), 2);

    window->copyFile();
    ASSERT_TRUE(waitUntil([&] { return !window->busy() && clipboardUrls().size() == 1; }, 30000));
    const QJsonObject pasted = ffprobe(clipboardUrls().first().toLocalFile());
    EXPECT_EQ(streamsOf(pasted, QStringLiteral("audio")).size(), 1) << "Copy kept two tracks";
    EXPECT_NEAR(durationOf(pasted), 3.0, 0.2);

    window->save(false);
    ASSERT_TRUE(
        waitUntil([&] { return !window->busy() && !window->savedPath().isEmpty(); }, 30000));
    const QJsonObject saved = ffprobe(window->savedPath());
    EXPECT_EQ(streamsOf(saved, QStringLiteral("audio")).size(), 1) << "Save kept two tracks";
    EXPECT_NEAR(durationOf(saved), 3.0, 0.2);
    EXPECT_EQ(toastText(), L(QStringLiteral("已保存到截图文件夹")));
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(recording).fileName()});
    window->close();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
}

// A GIF exported into a full screenshots folder: the toast names the folder and the
// system's reason, and nothing half-written stays there.
TEST_F(ResultWindowTest, GifIntoAFullFolderSaysWhereAndWhy)
{
    const QString full = QDir(testRoot()).filePath(QStringLiteral("full-shots-%1").arg(round_));
    const SmallFileSystem small(full, QString(), QStringLiteral("64k"));
    if (!small.mounted())
        GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
    ASSERT_TRUE(small.fill());
    Prefs::setSaveDir(full);
    window_->exportGif();
    ASSERT_TRUE(waitUntil([&] { return !window_->busy(); }, 30000));
    EXPECT_EQ(toastText(),
              LF(QStringLiteral("GIF 导出失败：没能写进 %@（%@）"),
                 {QDir::toNativeSeparators(full), QString::fromLocal8Bit(std::strerror(ENOSPC))}))
        << toastText().toStdString();
    EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("filler")});
}

// Quitting while the screenshots folder cannot take the recording (read-only or full): the
// recording goes to the Desktop, and as nothing can be seen once the program has ended, the
// next start says where.
class QuitElsewhereTest : public ResultWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QuitElsewhereTest, TheNextStartSaysWhereTheRecordingWent)
{
    const bool full = GetParam();
    const QString chosen =
        QDir(testRoot())
            .filePath(QStringLiteral("%1-quit-%2")
                          .arg(full ? QStringLiteral("full") : QStringLiteral("ro"))
                          .arg(round_));
    const SmallFileSystem small(chosen, QString(), QStringLiteral("64k"));
    if (!small.mounted())
        GTEST_SKIP() << "a file system of its own needs root (mount tmpfs)";
    ASSERT_TRUE(full ? small.fill() : small.remount(QStringLiteral("ro")));
    Prefs::setSaveDir(chosen);
    QDir().mkpath(PerfMonitor::dir());
    bool done = false;
    RecordResultWindow::finishForQuit([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString kept = QDir(desktop).filePath(QFileInfo(path_).fileName());
    ASSERT_TRUE(QFile::exists(kept));
    // The log names the folder it went to.
    EXPECT_TRUE(waitUntil([&] {
        PerfMonitor::flush();
        QFile log(PerfMonitor::logPath());
        return log.open(QIODevice::ReadOnly) &&
               QString::fromUtf8(log.readAll())
                   .contains(QStringLiteral("退出时结果窗口里未保存的录屏已存到 %1：%2")
                                 .arg(QFileInfo(kept).absolutePath(), kept));
    }));
    if (full) {
        EXPECT_EQ(QDir(chosen).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("filler")});
    }
    window_->close();
    ASSERT_TRUE(waitUntil([] { return test::livingWindows<RecordResultWindow>().isEmpty(); }));

    // The next start.
    record::showQuitNotesLater();
    const QString told = LF(QStringLiteral("上次退出时截图文件夹 %@ 不能写入，录屏存到了 %@"),
                            {shownFolder(chosen), shownFolder(kept)});
    EXPECT_TRUE(waitUntil([&] { return toastText() == told; })) << toastText().toStdString();
    // Told once: the note is gone.
    EXPECT_FALSE(QFile::exists(QDir(qEnvironmentVariable("XDG_CACHE_HOME"))
                                   .filePath(QStringLiteral("Vistrel/quit-notes"))));
    QFile::remove(kept);
}

INSTANTIATE_TEST_SUITE_P(ReadOnlyOrFull, QuitElsewhereTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Full") : std::string("ReadOnly");
                         });

} // namespace
} // namespace vistrel

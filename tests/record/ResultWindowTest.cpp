// The result window of a finished recording: save, copy, trim, GIF and its temporary file.
#include "MediaProbe.h"
#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "record/Mp4Writer.h"
#include "record/RecordResultWindow.h"
#include "record/TrimBar.h"
#include "support/ChildProcess.h"
#include "support/LaunchRecorder.h"
#include "support/OpenWindows.h"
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
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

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

TEST_F(ResultWindowTest, CopyOffersTheFileAsAUriListAndClosingDeletesTheRecording)
{
    window_->copyFile();
    EXPECT_EQ(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(path_)});
    EXPECT_EQ(toastText(), L(QStringLiteral("已复制视频，可以直接粘贴")));
    save();
    window_->copyFile();
    EXPECT_EQ(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(window_->savedPath())});
    const QString saved = window_->savedPath();
    window_->close();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(path_); }));
    EXPECT_TRUE(QFile::exists(saved)) << "saved copies stay";
}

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

// A trim after a save whose copy cannot be updated (the folder became read-only) says so,
// and the old copy stays whole.
TEST_F(ResultWindowTest, TrimReportsASavedCopyThatCouldNotBeUpdated)
{
    const QString mounted = QDir(testRoot()).filePath(QStringLiteral("ro-shots-%1").arg(round_));
    QDir().mkpath(mounted);
    if (!run(QStringLiteral("mount"),
             {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
              QStringLiteral("size=4m"), QStringLiteral("tmpfs"), mounted}))
        GTEST_SKIP() << "a file system of its own needs root (mount tmpfs)";
    struct Unmount {
        QString path;
        ~Unmount() { run(QStringLiteral("umount"), {path}); }
    } unmount{mounted};
    Prefs::setSaveDir(mounted);
    save();
    const QString saved = window_->savedPath();
    ASSERT_TRUE(saved.startsWith(mounted));
    const qint64 savedSize = QFileInfo(saved).size();
    ASSERT_TRUE(run(QStringLiteral("mount"),
                    {QStringLiteral("-o"), QStringLiteral("remount,ro"), mounted}));
    ASSERT_TRUE(waitUntil([&] { return window_->trimBar()->duration() > 2500; }));
    window_->trimBar()->setRange(1000, 2000);
    window_->trim();
    ASSERT_TRUE(waitUntil([&] { return !window_->busy(); }, 30000));
    EXPECT_TRUE(toastText().startsWith(
        LF(QStringLiteral("已剪好，但截图文件夹里的副本没能更新：%@"), {QString()})))
        << toastText().toStdString();
    EXPECT_NEAR(durationOf(ffprobe(path_)), 1.0, 0.1) << "the recording itself is trimmed";
    EXPECT_EQ(QFileInfo(saved).size(), savedSize);
    EXPECT_NEAR(durationOf(ffprobe(saved)), 3.0, 0.1);
    run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,rw"), mounted});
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

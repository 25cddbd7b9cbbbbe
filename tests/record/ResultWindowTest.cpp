// The result window of a finished recording: save, copy, trim, GIF and its temporary file.
#include "MediaProbe.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "record/Mp4Writer.h"
#include "record/RecordResultWindow.h"
#include "record/TrimBar.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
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
        ASSERT_EQ(RecordResultWindow::windows().size(), 1);
        window_ = RecordResultWindow::windows().first();
        ASSERT_TRUE(waitUntil([this] {
            return !window_->busy() && window_->buttons()[0]->isEnabled() &&
                   window_->infoText().contains(QStringLiteral("MB"));
        }));
    }

    // A fresh screenshots folder and a three-second recording in a temporary folder.
    void SetUpRecordingOnly()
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
        QString error;
        ASSERT_TRUE(writer.open(o, &error));
        QImage frame(320, 240, QImage::Format_RGB32);
        for (int ms = 0; ms < 3000; ms += 33) {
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
        for (RecordResultWindow *w : RecordResultWindow::windows())
            w->close();
        waitUntil([] { return RecordResultWindow::windows().isEmpty(); });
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
    window_->save(false);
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

    // The second click shows the copy instead of writing another.
    window_->save(false);
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files).size(), 2);

    // Gone in between: the next click copies again under the first free name.
    QFile::remove(second);
    window_->save(false);
    EXPECT_EQ(window_->savedPath(), second);
    EXPECT_TRUE(QFile::exists(second));
}

TEST_F(ResultWindowTest, CopyOffersTheFileAsAUriListAndClosingDeletesTheRecording)
{
    window_->copyFile();
    EXPECT_EQ(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(path_)});
    EXPECT_EQ(toastText(), L(QStringLiteral("已复制视频，可以直接粘贴")));
    window_->save(false);
    window_->copyFile();
    EXPECT_EQ(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(window_->savedPath())});
    const QString saved = window_->savedPath();
    window_->close();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(path_); }));
    EXPECT_TRUE(QFile::exists(saved)) << "saved copies stay";
}

TEST_F(ResultWindowTest, TrimReplacesRecordingAndSavedCopyAlsoWhenClosedMeanwhile)
{
    window_->save(false);
    const QString saved = window_->savedPath();
    ASSERT_TRUE(waitUntil([&] { return window_->trimBar()->duration() > 2500; }));
    window_->trimBar()->setRange(1000, 2000);
    window_->trim();
    EXPECT_EQ(window_->infoText(), L(QStringLiteral("正在剪辑…")));
    EXPECT_FALSE(window_->buttons()[3]->isEnabled());
    // Closed while the trim runs: the trim still finishes (the saved copy gets it) and the
    // temporary recording goes afterwards.
    window_->close();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(path_); }, 20000));
    EXPECT_NEAR(durationOf(ffprobe(saved)), 1.0, 0.1);
    EXPECT_TRUE(QDir(temp_).entryList(QDir::Files).isEmpty()) << "no work file left behind";
}

TEST_F(ResultWindowTest, AutomaticSavingCopiesAsSoonAsTheRecordingIsLoaded)
{
    window_->close();
    ASSERT_TRUE(waitUntil([] { return RecordResultWindow::windows().isEmpty(); }));
    SetUpRecordingOnly();
    Prefs::setAutoSave(true);
    RecordResultWindow::open(path_, false);
    RecordResultWindow *window = RecordResultWindow::windows().first();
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
    EXPECT_TRUE(window_->buttons()[2]->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return window_->infoText().contains(QStringLiteral("MB")); }));
}

} // namespace
} // namespace vistrel

#include "record/RecordResultWindow.h"

#include "record/RecordResultSteps.h"

#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "output/Toast.h"
#include "record/RecordFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

// Quitting with result windows open: what is not saved whole is kept.

namespace vistrel {

using namespace resultwindow;

void RecordResultWindow::finishForQuit(std::function<void()> done, int timeoutMs)
{
    struct Quit {
        int pending = 0;
        std::function<void()> done;
        void finish()
        {
            // From the event loop: the quit that follows closes the windows, not from inside
            // one of their steps.
            if (done)
                QTimer::singleShot(0, qApp, std::exchange(done, nullptr));
        }
    };
    auto quit = std::make_shared<Quit>();
    quit->done = std::move(done);
    QList<QPointer<RecordResultWindow>> windows;
    for (RecordResultWindow *window : allWindows()) {
        if (!window->closed_ && !window->quitting_)
            windows.append(window);
    }
    quit->pending = int(windows.size());
    if (windows.isEmpty()) {
        quit->finish();
        return;
    }
    for (const QPointer<RecordResultWindow> &window : windows) {
        window->quitting_ = true;
        window->quitDone_ = [quit] {
            if (--quit->pending == 0)
                quit->finish();
        };
        // No new step: the buttons stay off until the program has ended.
        window->setBusy(true);
        if (window->busy_ == 0)
            window->keepForQuit();
    }
    QTimer::singleShot(timeoutMs, qApp, [quit, windows] {
        if (!quit->done)
            return;
        // A step that takes longer (a long GIF) does not hold up the end of the program: the
        // recording stays where the next start finds it.
        for (const QPointer<RecordResultWindow> &window : windows) {
            if (window && window->quitDone_) {
                window->keepFile_ = true;
                window->quitDone_ = nullptr;
                record::keepRecordingFolder(window->path_);
                PerfMonitor::log(
                    QStringLiteral("退出时结果窗口里的录屏来不及存进截图文件夹，留在 %1，"
                                   "下次启动时再放进去")
                        .arg(window->path_));
            }
        }
        quit->finish();
    });
}

void RecordResultWindow::quitHandled()
{
    if (quitDone_)
        std::exchange(quitDone_, nullptr)();
}

void RecordResultWindow::keepForQuit()
{
    if (quitStarted_)
        return;
    quitStarted_ = true;
    if (!savedPath_.isEmpty() && !savedStale_ && QFileInfo::exists(savedPath_)) {
        // Saved whole already: the recording may go with the window.
        quitHandled();
        return;
    }
    const QString path = path_;
    const QString saveDir = Prefs::saveDir();
    const QString chosen = Prefs::storedSaveDir();
    struct Kept {
        bool ok = false;
        QString saved;
        QString error;
    };
    inBackground<Kept>(
        [path, saveDir, chosen] {
            Kept kept;
            kept.ok = record::keepAtQuit(path, saveDir, chosen, &kept.saved, &kept.error);
            return kept;
        },
        [this](Kept kept) {
            if (!quitDone_)
                return; // too late: it was left for the next start
            if (kept.ok) {
                savedPath_ = kept.saved;
                // Where it went: the Desktop when the screenshots folder could not be written.
                PerfMonitor::log(QStringLiteral("退出时结果窗口里未保存的录屏已存到 %1：%2")
                                     .arg(QFileInfo(kept.saved).absolutePath(), kept.saved));
            } else {
                keepFile_ = true;
                record::keepRecordingFolder(path_);
                PerfMonitor::log(QStringLiteral("退出时结果窗口里的录屏没能存进截图文件夹（%1），"
                                                "留在 %2，下次启动时再放进去")
                                     .arg(kept.error, path_));
            }
            quitHandled();
        });
}

void RecordResultWindow::keepOnClose()
{
    savedStale_ = false;
    // A quit that comes before this is done leaves the recording where the next start finds
    // it (the quit waits only for the windows that are still open).
    record::keepRecordingFolder(path_);
    const QString path = path_;
    const QString saveDir = Prefs::saveDir();
    struct Kept {
        bool ok = false;
        QString saved;
        QString error;
    };
    inBackground<Kept>(
        [path, saveDir] {
            Kept kept;
            kept.ok = record::keepInFolder(path, saveDir, &kept.saved, &kept.error);
            return kept;
        },
        [this, saveDir](Kept kept) {
            if (kept.ok) {
                PerfMonitor::log(QStringLiteral("关窗时剪好的录屏另存为 ") + kept.saved);
                Toast::show(LF(QStringLiteral("截图文件夹里的副本没更新，剪好的录屏另存为 %@"),
                               {QDir::toNativeSeparators(kept.saved)}),
                            4);
                return;
            }
            // It stays where the next start finds it.
            keepFile_ = true;
            record::keepRecordingFolder(path_);
            PerfMonitor::log(QStringLiteral("关窗时剪好的录屏没能存进 %1（%2），留在 %3")
                                 .arg(saveDir, kept.error, path_));
            Toast::show(LF(QStringLiteral("剪好的录屏没能存进 %@（%@），下次启动时再放进去"),
                           {QDir::toNativeSeparators(saveDir), kept.error}),
                        4);
        });
}

} // namespace vistrel

#include "record/ScreenRecorder.h"

#include "capture/ScreenLayout.h"
#include "core/Background.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "platform/ScreenGrabber.h"
#include "platform/SteadyClock.h"
#include "record/RecordControls.h"
#include "record/RecordFiles.h"
#include "record/RecordResultWindow.h"
#include "record/RecordRules.h"
#include "record/RecordingSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vistrel {

namespace {

std::unique_ptr<ScreenRecorder> &currentSlot()
{
    static std::unique_ptr<ScreenRecorder> slot;
    return slot;
}

// Claims a fresh name in the folder (an empty file), so that two recordings started in the
// same second never share one.
QString claimPath(const QString &folder, QString *error)
{
    const QString name = record::recordingFileName(QDateTime::currentDateTime());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = record::uniquePath(folder, name);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        *error = record::tempFolderFailure(folder, errno);
    }
    return {};
}

std::function<void(const QString &, bool)> &finishedObserver()
{
    static std::function<void(const QString &, bool)> observer;
    return observer;
}

} // namespace

ScreenRecorder *ScreenRecorder::current()
{
    return currentSlot().get();
}

bool ScreenRecorder::isAvailable()
{
    return ScreenGrabber::shared() != nullptr;
}

void ScreenRecorder::toggle()
{
    if (ScreenRecorder *recorder = current()) {
        recorder->stop();
        return;
    }
    if (const auto pick = HandOffs::shared().pickRegionToRecord)
        pick();
}

void ScreenRecorder::start(QScreen *screen, const QRectF &rect)
{
    if (current())
        return;
    currentSlot().reset(new ScreenRecorder(screen, rect.toAlignedRect()));
    ScreenRecorder *recorder = current();
    QTimer::singleShot(0, &recorder->context_, [recorder] {
        if (current() == recorder)
            recorder->begin();
    });
}

ScreenRecorder::ScreenRecorder(QScreen *screen, const QRect &rect) : screen_(screen), rect_(rect) {}

void ScreenRecorder::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(&context_, std::move(fn), Qt::QueuedConnection);
}

ScreenRecorder::~ScreenRecorder()
{
    teardownUI();
    if (session_ && quitting_) {
        // The program ends next: its threads must be gone before it does.
        session_.reset();
    } else if (session_) {
        // Joining the threads can take a few milliseconds: not on the main thread.
        std::thread([session = std::move(session_)]() mutable { session.reset(); }).detach();
    }
}

record::StopPanel *ScreenRecorder::panel() const
{
    return panel_.data();
}

QRect ScreenRecorder::ignoredClickArea() const
{
    return session_ ? session_->ignoredArea() : QRect();
}

void ScreenRecorder::failStart(const QString &reason)
{
    Toast::show(LF(QStringLiteral("录屏启动失败：%@"), {reason}), 3);
    teardownUI();
    currentSlot().reset();
}

void ScreenRecorder::begin()
{
    ScreenGrabber *grabber = ScreenGrabber::shared();
    if (!screen_ || !QGuiApplication::screens().contains(screen_.data()) || !grabber) {
        failStart(L(QStringLiteral("找不到屏幕")));
        return;
    }
    const ScreenArea area = ScreenLayout::areaOf(screen_);
    const double k = area.scale();
    // The region in Qt's global points (y down) and in desktop pixels.
    const QRect global = ScreenLayout::regionToQt(area.logical, QRectF(rect_)).toRect();
    const QRect pixels = ScreenLayout::qtToPixels(area, QRectF(global));
    const QRect onScreen = pixels.intersected(area.native);
    if (onScreen.width() < 1 || onScreen.height() < 1) {
        failStart(L(QStringLiteral("找不到屏幕")));
        return;
    }
    // Recordings wait in a folder of this process that only the user can read.
    QString why;
    const QString folder = record::recordingFolder(&why);
    if (folder.isEmpty()) {
        failStart(why);
        return;
    }
    path_ = claimPath(folder, &why);
    if (path_.isEmpty()) {
        failStart(why);
        return;
    }

    record::RecordingSession::Options options;
    options.pixels = onScreen;
    options.output = record::outputSize(onScreen.width(), onScreen.height());
    options.scale = k;
    options.systemAudio = Prefs::recordSystemAudio();
    options.microphone = Prefs::recordMic();
    options.clicks = Prefs::recordClicks();
    options.path = path_;

    frame_ = new record::RecordFrameWindow(global);
    frame_->show();
    panel_ = new record::StopPanel(record::panelPosition(global, screen_->availableGeometry()),
                                   [this] { stop(); });
    panel_->show();
    // Clicks on the stop panel draw no ring, wherever it is dragged.
    const auto panelPixels = [area](const QRect &points) {
        return ScreenLayout::qtToPixels(area, QRectF(points));
    };

    session_ = std::make_unique<record::RecordingSession>(options, grabber);
    session_->setIgnoredArea(panelPixels(panel_->geometry()));
    panel_->onMoved([this, panelPixels] {
        if (session_ && panel_)
            session_->setIgnoredArea(panelPixels(panel_->geometry()));
    });
    session_->onAudioLost([this](const QString &error) {
        PerfMonitor::log(QStringLiteral("录屏：声音中断：") + error);
        post([this] {
            // Both sources go when the server does: the user hears of it once.
            if (std::exchange(soundLostShown_, true) || stoppingUI_)
                return;
            Toast::show(L(QStringLiteral("录屏的声音中断了，接下来只录画面")), 3);
        });
    });
    session_->onCaptureLost([this](const QString &error) {
        PerfMonitor::log(QStringLiteral("录屏被系统停止：") + error);
        // What was recorded so far is finished and shown as after a stop.
        post([this] { stop(); });
    });
    const QSize size = options.output;
    const bool wantMic = options.microphone;
    const bool wantSystem = options.systemAudio;
    session_->start(
        [this, size, wantMic, wantSystem](const record::RecordingSession::Started &started) {
            post([this, size, wantMic, wantSystem, started] {
                // The panel counts the time of the file, which begins with its first frame.
                startUs_ = started.startUs;
                tick();
                const bool noSystem = wantSystem && !started.systemAudio;
                const bool noMic = wantMic && !started.microphone;
                if (noSystem)
                    PerfMonitor::log(QStringLiteral("录屏：电脑声音无法录制：") +
                                     started.systemAudioError);
                if (noMic)
                    PerfMonitor::log(QStringLiteral("录屏：麦克风无法录制：") +
                                     started.microphoneError);
                // A source that cannot be opened (or whose server does not answer) is left
                // out, and the user hears of it instead of finding a silent file.
                if (noSystem && noMic)
                    Toast::show(L(QStringLiteral("电脑声音和麦克风都无法录制，这次只录画面")), 3);
                else if (noSystem)
                    Toast::show(L(QStringLiteral("电脑声音无法录制，这次录下的视频没有电脑声音")),
                                3);
                else if (noMic)
                    Toast::show(L(QStringLiteral("没有麦克风权限，这次只录画面和电脑声音")), 2.5);
                PerfMonitor::log(QStringLiteral("开始录屏 %1x%2 声音:%3 麦克风:%4")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(started.systemAudio ? "true" : "false",
                                          started.microphone ? "true" : "false"));
            });
        },
        [this](const QString &error) {
            PerfMonitor::log(QStringLiteral("录屏写文件失败：") + error);
            post([this, error] {
                // A file already being written keeps what reached the disk; the end of the
                // recording tells about it.
                if (!session_->fileStarted()) {
                    failureShown_ = true;
                    Toast::show(LF(QStringLiteral("录屏失败：%@"), {writeFailureText(error)}), 3);
                }
                stop();
            });
        });

    timer_ = new QTimer(panel_);
    QObject::connect(timer_, &QTimer::timeout, panel_, [this] { tick(); });
    timer_->start(500);
}

void ScreenRecorder::tick()
{
    if (panel_ && startUs_ > 0)
        panel_->setElapsed((steadyMicroseconds() - startUs_) / 1000000);
}

void ScreenRecorder::teardownUI()
{
    if (timer_)
        timer_->stop();
    if (frame_)
        frame_->close();
    frame_ = nullptr;
    if (panel_)
        panel_->close();
    panel_ = nullptr;
}

void ScreenRecorder::stop()
{
    if (current() != this || stoppingUI_)
        return;
    stoppingUI_ = true;
    teardownUI();
    if (!session_) {
        // Stopped before the start sequence ran: nothing was recorded.
        Toast::show(L(QStringLiteral("没有录到画面")));
        if (quitDone_)
            std::exchange(quitDone_, nullptr)();
        currentSlot().reset();
        return;
    }
    session_->stop([this](const record::RecordingSession::Outcome &outcome) {
        post([this, outcome] {
            const QString path = path_;
            const bool quitting = quitting_;
            const bool failureShown = failureShown_;
            // Read before the recorder goes (with the current slot, below).
            const QString stoppedEarly =
                outcome.stoppedEarly.isEmpty() ? QString() : writeFailureText(outcome.stoppedEarly);
            std::function<void()> done = std::exchange(quitDone_, nullptr);
            PerfMonitor::log(QStringLiteral("录屏结束：%1 帧，丢帧 %2，%3 秒")
                                 .arg(outcome.frames)
                                 .arg(outcome.lostFrames)
                                 .arg(outcome.seconds, 0, 'f', 2));
            currentSlot().reset();
            using Kind = record::RecordingSession::Outcome::Kind;
            if (outcome.kind == Kind::written && !stoppedEarly.isEmpty()) {
                PerfMonitor::log(QStringLiteral("录屏因写入失败提前停止，保留了之前的 %1 秒：%2")
                                     .arg(outcome.seconds, 0, 'f', 2)
                                     .arg(outcome.stoppedEarly));
                Toast::show(
                    LF(QStringLiteral("录屏提前停止：%@。停止前录下的部分已保留"), {stoppedEarly}),
                    4);
            }
            if (outcome.kind == Kind::nothingRecorded) {
                QFile::remove(path);
                Toast::show(L(QStringLiteral("没有录到画面")));
            } else if (outcome.kind == Kind::failed) {
                QFile::remove(path);
                PerfMonitor::log(QStringLiteral("录屏写文件失败：") + outcome.error);
                // A writer that never started has said so already; its message stays.
                if (!failureShown)
                    Toast::show(LF(QStringLiteral("录屏保存失败：%@"), {outcome.error}), 3);
            } else if (outcome.kind == Kind::leftBehind) {
                // Nothing more can be written: the recording waits in the private folder,
                // and the next start puts it into the screenshots folder.
                QFile::remove(path);
                record::keepRecordingFolder();
                PerfMonitor::log(
                    QStringLiteral("录屏没能写完，留在 %1 等下次启动时放进截图文件夹：%2")
                        .arg(path + QStringLiteral(".part"), outcome.error));
                Toast::show(
                    LF(QStringLiteral("录屏没能写完：%@。已录下的部分会在下次启动时放进截图文件夹"),
                       {stoppedEarly.isEmpty() ? outcome.error : stoppedEarly}),
                    4);
            } else if (quitting) {
                // The program is ending: the recording goes where saved recordings go, with
                // one audio track as the result window would have made it.
                keepForQuit(path, [done] {
                    if (done)
                        done();
                });
                return;
            } else {
                if (finishedObserver())
                    finishedObserver()(path, outcome.mixAudio);
                RecordResultWindow::open(path, outcome.mixAudio);
            }
            if (done)
                done();
        });
    });
}

QString ScreenRecorder::writeFailureText(const QString &error) const
{
    // A write the system refused (a full disk, a quota, a size limit) is told with the
    // folder and the reason in the interface language; the details go to the log.
    const int code = session_ ? session_->writeFailure() : 0;
    return code ? record::tempFolderFailure(QFileInfo(path_).absolutePath(), code) : error;
}

void ScreenRecorder::keepForQuit(const QString &path, std::function<void()> done)
{
    const QString saveDir = Prefs::saveDir();
    struct Kept {
        bool ok = false;
        QString saved;
        QString error;
    };
    // Only a complete file counts; otherwise the recording stays where the next start finds
    // it. Put elsewhere than the chosen folder (it cannot take it), the next start says
    // where.
    const QString chosen = Prefs::storedSaveDir();
    runThen(
        qApp,
        [path, saveDir, chosen] {
            Kept kept;
            kept.ok = record::keepAtQuit(path, saveDir, chosen, &kept.saved, &kept.error);
            return kept;
        },
        [path, done = std::move(done)](const Kept &kept) {
            if (kept.ok) {
                PerfMonitor::log(QStringLiteral("退出时录屏已保存：") + kept.saved);
            } else {
                record::keepRecordingFolder(path);
                PerfMonitor::log(QStringLiteral("退出时录屏没能存进截图文件夹（%1），留在 %2，"
                                                "下次启动时再放进去")
                                     .arg(kept.error, path));
            }
            if (done)
                done();
        });
}

void ScreenRecorder::recoverLeftBehind(std::function<void(const QStringList &)> done)
{
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString saveDir = Prefs::saveDir();
    // The folder the user chose; Prefs::saveDir() falls back to the Desktop when it cannot
    // be used, and the toast then says where the recordings went instead.
    const QString chosen = Prefs::storedSaveDir();
    struct Done {
        record::Recovery recovery;
        bool chosenExists = false;
    };
    runThen(
        qApp,
        [temp, saveDir, chosen] {
            Done d;
            d.recovery = record::recoverRecordings(temp, saveDir);
            d.chosenExists = !chosen.isEmpty() && QFileInfo::exists(chosen);
            return d;
        },
        [done, saveDir, chosen](const Done &d) {
            const record::Recovery &recovery = d.recovery;
            for (const QString &folder : recovery.inUse)
                PerfMonitor::log(QStringLiteral("录屏文件夹正在使用，不动：") + folder);
            for (const QString &file : recovery.workFilesRemoved)
                PerfMonitor::log(QStringLiteral("删除上次没写完的文件：") + file);
            for (const QString &file : recovery.savedBefore)
                PerfMonitor::log(QStringLiteral("上次留下的录屏已完整保存过，不再找回：") + file);
            for (const record::Recovery::Failure &failure : recovery.failures)
                PerfMonitor::log(QStringLiteral("上次留下的录屏没能放进截图文件夹：%1: %2")
                                     .arg(failure.path, failure.reason));
            for (const QString &file : recovery.moved)
                PerfMonitor::log((recovery.kept.contains(file)
                                      ? QStringLiteral("上次退出时留下的录屏已放进：")
                                      : QStringLiteral("找回上次中断的录屏：")) +
                                 file);
            // One toast for this start: what came back, and what is still waiting.
            const QStringList lines =
                record::recoveryMessages(recovery, chosen, d.chosenExists, saveDir);
            if (!lines.isEmpty())
                Toast::show(lines.join(u'\n'), 4);
            if (done)
                done(recovery.moved);
        });
}

void ScreenRecorder::setFinishedObserver(std::function<void(const QString &, bool)> fn)
{
    finishedObserver() = std::move(fn);
}

void ScreenRecorder::finishForQuit(std::function<void()> done, int timeoutMs)
{
    ScreenRecorder *recorder = current();
    if (!recorder) {
        done();
        return;
    }
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto call = [once] {
        if (*once)
            std::exchange(*once, nullptr)();
    };
    recorder->quitting_ = true;
    recorder->quitDone_ = call;
    QTimer::singleShot(timeoutMs, qApp, [recorder, call] {
        // A writer that hangs must not hold up the end of the program: its threads are left
        // to the end of the process instead of being waited for.
        if (current() == recorder)
            (void)currentSlot().release();
        call();
    });
    recorder->stop();
}

} // namespace vistrel

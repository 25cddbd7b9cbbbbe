#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vistrel {

namespace record {
class FrameView;
class TrimBar;
class VideoPlayer;
} // namespace record

// The "录屏" window of a finished recording: plays it, trims it with the bar under the
// player, saves a copy into the screenshots folder (Alt: Save As), copies the file for
// pasting into other programs and exports a GIF. It owns the temporary recording: mix-down
// and trim replace it in place, and it is deleted once the window has closed and the last
// running step has finished (Copy offers a copy of its own that outlives the window).
class RecordResultWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a window for the recording at `path`; with mixAudio its two audio tracks are
    // mixed into one first. Main thread.
    static void open(const QString &path, bool mixAudio);

    QString path() const { return path_; }
    QString savedPath() const { return savedPath_; }
    QString infoText() const;
    bool busy() const { return busy_ > 0; }
    QList<QPushButton *> buttons() const { return buttons_; }
    record::TrimBar *trimBar() const { return trimBar_; }
    record::VideoPlayer *player() const { return player_; }
    record::FrameView *frameView() const { return video_; }
    QPushButton *playButton() const { return play_; }

    // For quitting: each open window whose recording is not saved whole puts it into the
    // screenshots folder (after the mix-down or trim that is running), or leaves it where the
    // next start finds it when that fails or takes longer than `timeoutMs`; the log says
    // which. `done` runs from the event loop once every window is through. Windows the user
    // closed keep their way (the recording goes).
    static void finishForQuit(std::function<void()> done, int timeoutMs = 10000);

    // The actions of the four buttons.
    void save(bool saveAs);
    void copyFile();
    void exportGif();
    void trim();

Q_SIGNALS:
    // A step (mix-down, trim, GIF, info) finished.
    void stepFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit RecordResultWindow(const QString &path);
    ~RecordResultWindow() override;
    void mixDown();
    void loaded();
    void refreshInfo();
    void setBusy(bool busy, const QString &text = {});
    void attachPlayer();
    void detachPlayer();
    void applyTrim(qint64 startMs, qint64 endMs);
    enum class SaveKind { folder, saveAs, update };
    void copyTo(const QString &destination, SaveKind kind);
    // Closed while the saved copy is older than the recording: the recording is kept as the
    // quit keeps it, and a toast says where it went.
    void keepOnClose();
    void stepDone();
    // Closed, and no step runs any more: the recording goes (or is kept) and so does the
    // window.
    void finishClosed();
    // The quit's part of this window, once no step runs.
    void keepForQuit();
    void quitHandled();
    // Runs `work` on the thread pool and `done` with its result here.
    template <typename T> void inBackground(std::function<T()> work, std::function<void(T)> done);

    QString path_;
    QString savedPath_;
    record::FrameView *video_ = nullptr;
    record::VideoPlayer *player_ = nullptr;
    record::TrimBar *trimBar_ = nullptr;
    QPushButton *play_ = nullptr;
    QLabel *info_ = nullptr;
    QList<QPushButton *> buttons_;
    int busy_ = 0;
    bool closed_ = false;
    // The saved copy is older than the recording (a trim could not update it).
    bool savedStale_ = false;
    // The mix-down failed: the recording still has its two audio tracks, which Save and Copy
    // mix on the way.
    bool unmixed_ = false;
    // Quitting: the recording is being put in place; it stays when the window closes.
    bool quitting_ = false;
    bool quitStarted_ = false;
    bool keepFile_ = false;
    std::function<void()> quitDone_;
};

} // namespace vistrel

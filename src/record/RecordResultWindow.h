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
// running step has finished.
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
    void copyTo(const QString &destination, bool saveAs);
    void stepDone();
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
};

} // namespace vistrel

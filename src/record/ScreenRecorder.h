#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QScreen;
class QTimer;

namespace vistrel {

namespace record {
class RecordFrameWindow;
class RecordingSession;
class StopPanel;
} // namespace record

// The one live screen recording: its controls on screen (the dashed frame, the stop panel),
// the capture and writer threads, and the hand-off of the finished file to the result
// window.
class ScreenRecorder {
public:
    // The running recording (also while its file is being finished), or null.
    static ScreenRecorder *current();
    static bool isRecording() { return current() != nullptr; }

    // Whether this session can record (an X display to grab).
    static bool isAvailable();

    // Stops the running recording; without one, opens the capture overlay so that the user
    // picks the region to record. Main thread.
    static void toggle();

    // Starts recording `rect`, in points of `screen` relative to its frame (origin bottom
    // left). Does nothing while a recording runs. Main thread.
    static void start(QScreen *screen, const QRectF &rect);

    // For quitting: finishes the running recording, keeps the file in the screenshots
    // folder instead of opening the result window, and calls `done` once it is complete,
    // or after `timeoutMs` whatever happened. `done` runs at once when nothing records.
    static void finishForQuit(std::function<void()> done, int timeoutMs = 10000);

    // At start-up: moves the recordings that a run which ended without finishing them (killed,
    // crashed, a power cut, a quit that could not save) left in its private folder into the
    // screenshots folder, unless they were saved whole before, and removes the private
    // folders of dead runs and the unfinished copies they left in the screenshots folder.
    // One toast says what came back and what could not (that stays for the next start). The
    // work runs off the main thread; `done` gets the moved files there.
    static void recoverLeftBehind(std::function<void(const QStringList &moved)> done = {});

    // Called on the main thread with every finished file, just before the result window
    // gets it (the recorder's log and tests watch it). Empty: none.
    static void setFinishedObserver(std::function<void(const QString &path, bool mixAudio)> fn);

    // Ends the recording; the file is finished on the writer thread. Main thread; once.
    void stop();

    // The file being recorded.
    QString path() const { return path_; }
    // The stop panel (for tests and screenshots); null once stopped.
    record::StopPanel *panel() const;
    // Where clicks draw no ring (the stop panel), in desktop pixels; empty without rings.
    QRect ignoredClickArea() const;

    ~ScreenRecorder();

private:
    ScreenRecorder(QScreen *screen, const QRect &rect);
    void begin();
    void tick();
    void teardownUI();
    void failStart(const QString &reason);
    // What the user reads about a failed write: the folder and the reason when the system
    // refused it, else `error` as it is.
    QString writeFailureText(const QString &error) const;
    // Puts the finished recording of a quit into the screenshots folder (or leaves it for the
    // next start) off the main thread, logs which, then calls `done`.
    static void keepForQuit(const QString &path, std::function<void()> done);
    // Runs `fn` on the main thread (from any thread); dropped once the recorder is gone.
    void post(std::function<void()> fn);

    QPointer<QScreen> screen_;
    QRect rect_; // points of the screen, origin bottom left
    QString path_;
    std::unique_ptr<record::RecordingSession> session_;
    QPointer<record::RecordFrameWindow> frame_;
    QPointer<record::StopPanel> panel_;
    QPointer<QTimer> timer_;
    qint64 startUs_ = 0; // when the file's first frame was taken (steady clock); 0 before
    bool soundLostShown_ = false;
    bool stoppingUI_ = false;
    bool quitting_ = false;
    bool failureShown_ = false;
    std::function<void()> quitDone_;
    // The context of what the recording's threads post to the main thread: Qt drops those
    // calls with it.
    QObject context_;
};

} // namespace vistrel

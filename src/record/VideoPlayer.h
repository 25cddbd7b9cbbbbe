#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace vistrel::record {

// Plays a video file inside the program: its pictures as images for a view (frameChanged),
// its sound through the desktop's sound server. Decoding runs on two threads of the player's
// own, started by setSource() and ended and joined by the next setSource() or the
// destructor: nothing of a player outlives it, and no call here waits for the file.
// Times in milliseconds. Main thread.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    explicit VideoPlayer(QObject *parent = nullptr);
    ~VideoPlayer() override;

    // Opens the file (an empty path lets go of the current one) and shows its first picture,
    // paused.
    void setSource(const QString &path);
    QString source() const { return source_; }

    void play();
    void pause();
    // Shows the picture at that time; playing goes on from there.
    void setPosition(qint64 ms);

    bool isPlaying() const { return playing_; }
    qint64 position() const { return position_; }
    qint64 duration() const { return duration_; }
    // The picture shown now (null before the first one arrived).
    QImage frame() const { return frame_; }

    // The size in pixels the pictures are scaled into (keeping their shape); the video's own
    // size while empty.
    void setOutputSize(QSize pixels);

Q_SIGNALS:
    void durationChanged(qint64 ms);
    void positionChanged(qint64 ms);
    void playingChanged(bool playing);
    void frameChanged(const QImage &frame);
    void errorOccurred(const QString &error);

private:
    struct Engine;
    void stopEngine();
    void takeFrame();
    void setPlaying(bool playing);

    std::unique_ptr<Engine> engine_;
    QString source_;
    QImage frame_;
    QSize outputSize_;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    quint64 seekGeneration_ = 0;
    quint64 sourceGeneration_ = 0;
    bool playing_ = false;
};

} // namespace vistrel::record

#pragma once

#include <QWidget>

namespace vistrel::record {

// The trim bar under the player: the whole recording as a track, two handles that choose
// the range to keep and the play position. Dragging a handle chooses; a click elsewhere
// asks to play from there. Times in milliseconds.
class TrimBar : public QWidget {
    Q_OBJECT
public:
    explicit TrimBar(QWidget *parent = nullptr);

    void setDuration(qint64 ms); // resets the range to the whole recording
    void setPosition(qint64 ms);
    void setRange(qint64 startMs, qint64 endMs);
    qint64 duration() const { return duration_; }
    qint64 start() const { return start_; }
    qint64 end() const { return end_; }

    QSize sizeHint() const override { return {400, 28}; }

Q_SIGNALS:
    void seekRequested(qint64 ms);
    void rangeChanged(qint64 startMs, qint64 endMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF track() const;
    double xOf(qint64 ms) const;
    qint64 msAt(double x) const;

    enum class Drag { none, start, end };
    qint64 duration_ = 0;
    qint64 position_ = 0;
    qint64 start_ = 0;
    qint64 end_ = 0;
    Drag drag_ = Drag::none;
};

} // namespace vistrel::record

#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace vistrel::record {

// The recording red of the frame, the dot and the stop button.
QColor recordingRed();

// The dashed red line just outside the recorded region: a shaped window, so that it is
// drawn without a compositor and never covers the region (it is never in the video).
class RecordFrameWindow : public QWidget {
public:
    // `region` in Qt's global coordinates.
    explicit RecordFrameWindow(const QRect &region);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The floating stop panel: a blinking dot, the elapsed time and the stop button. It takes
// no keyboard focus and can be dragged by its background.
class StopPanel : public QWidget {
public:
    StopPanel(const QPoint &topLeft, std::function<void()> stop);

    // Called after every move of the panel (a drag by its background).
    void onMoved(std::function<void()> moved) { moved_ = std::move(moved); }

    void setElapsed(qint64 seconds);
    QPushButton *stopButton() const { return stop_; }
    QString timeText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    QLabel *time_ = nullptr;
    QPushButton *stop_ = nullptr;
    QVariantAnimation *blink_ = nullptr;
    double dotOpacity_ = 1;
    QPoint dragOffset_;
    std::function<void()> moved_;
};

} // namespace vistrel::record

#pragma once

#include <QImage>
#include <QWidget>

namespace vistrel::record {

// Shows one picture of a video on black, as large as fits with its shape kept. It tells
// how many pixels it offers, so the pictures can be made in that size.
class FrameView : public QWidget {
    Q_OBJECT
public:
    explicit FrameView(QWidget *parent = nullptr);

    void setFrame(const QImage &frame);
    QImage frame() const { return frame_; }
    // The room for a picture in device pixels.
    QSize pixelSize() const;

    QSize sizeHint() const override { return {860, 480}; }

Q_SIGNALS:
    void pixelSizeChanged(QSize pixels);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage frame_;
};

} // namespace vistrel::record

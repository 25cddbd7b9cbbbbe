#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace vistrel {

// Where the image of an AI window sits inside the stage: the area left free by the margins
// (28 left and right, 64 at the top for the chips there, 24 at the bottom), the image
// fitted inside it without being enlarged, centred and grown to whole points. `bounds` is
// the stage's size and `image` the image's size in points; Qt coordinates (origin top
// left). An empty rectangle for an empty image.
QRectF stageImageRect(QSizeF bounds, QSizeF image);

// The preview of the AI window: a dark rounded backdrop with a dot grid, the image with a
// soft shadow, dimmed while a request runs (`busy`).
class ImageStage : public QWidget {
public:
    explicit ImageStage(QWidget *parent = nullptr);

    // The image at `scale` pixels per point (its size in points is pixels / scale).
    void setImage(const QImage &image, qreal scale);
    const QImage &image() const { return image_; }
    qreal imageScale() const { return scale_; }
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    // Where the image is drawn now, in the stage's coordinates.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
    qreal scale_ = 1;
    bool busy_ = false;
};

} // namespace vistrel

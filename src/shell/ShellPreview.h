#pragma once

#include "gfx/ScaledPixmap.h"

#include <QImage>
#include <QWidget>

namespace vistrel {

// The shell window's preview: the framed image at its size in points, shrunk to fit when it
// is larger than the view, centred on a checkerboard that shows where it is transparent.
class ShellPreview : public QWidget {
    Q_OBJECT
public:
    explicit ShellPreview(QWidget *parent = nullptr);

    // The image with its scale (pixels per point).
    void setImage(const QImage &image, qreal scale);
    const QImage &image() const { return shown_.image(); }
    // Where the image is drawn, in the view.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    gfx::ScaledPixmap shown_;
    qreal scale_ = 1;
};

} // namespace vistrel

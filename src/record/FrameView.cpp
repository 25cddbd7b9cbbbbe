/*
 * Paints the last picture it was given, centred, and announces its room in device pixels at every
 * resize.
 */
#include "record/FrameView.h"

#include <QPainter>

namespace vistrel::record {

FrameView::FrameView(QWidget *parent) : QWidget(parent)
{
    // Qt then leaves out erasing the background, so paintEvent has to fill the whole widget, even
    // without a picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FrameView::setFrame(const QImage &frame)
{
    frame_ = frame;
    update();
}

QSize FrameView::pixelSize() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void FrameView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull())
        return;
    // A 400 × 400 picture in 860 × 480 becomes 480 × 480, starting at x = 190.
    const QSizeF shown = QSizeF(frame_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                        shown);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame_);
}

void FrameView::resizeEvent(QResizeEvent *)
{
    Q_EMIT pixelSizeChanged(pixelSize());
}

} // namespace vistrel::record

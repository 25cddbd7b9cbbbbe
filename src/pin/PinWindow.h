#pragma once

#include "gfx/ScaledPixmap.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QMenu;

namespace vistrel {

struct HandOffs;

// A captured image floating above the other windows on every desktop, so it stays in view
// while the user works: dragged by its body, zoomed with the wheel around the pointer (20 %
// to 500 %), closed by a double click, Escape or Ctrl+W; its context menu copies, saves,
// hands it on and resets the zoom. Any number can be open. The pin never changes its image:
// copy, save and the hand-offs always get the unchanged bitmap with its scale, whatever the
// zoom. Pins keep out of captures. Main thread.
class PinWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a pin of the image (pixels; `scale` pixels per point) in `rect` (global points,
    // origin at the bottom left of the primary screen): the image at its size in points,
    // shrunk to fit the rectangle but never enlarged, its top-left corner at the rectangle's.
    // A rectangle reaching off its screen (the one under its centre, else the nearest) is
    // first moved onto it, so a pin always opens whole on a screen. The pin takes the keyboard
    // without bringing other windows of ours forward. Returns the pin, which lives until it is
    // closed; null for an empty image. Its menu offers the entries of `handOffs` filled when the
    // menu opens; they must outlive the pin (the program's last as long as it does).
    static PinWindow *pin(const QImage &image, qreal scale, const QRectF &rect,
                          const HandOffs &handOffs);

    // Every pin on screen, oldest first.
    static QList<PinWindow *> openPins();

    ~PinWindow() override;

    const QImage &image() const { return image_; }
    qreal scale() const { return scale_; }
    QSizeF baseSize() const { return baseSize_; } // points, at zoom 1
    qreal currentZoom() const { return zoom_; }
    // Where the image is shown: global points, origin bottom left.
    QRectF frameInGlobalPoints() const;

    // Zooms to `factor` (clamped to 20 % … 500 %) so that `around` (global points, origin
    // bottom left) keeps its place over the image.
    void setZoom(qreal factor, QPointF around);
    // Back to the size at opening, around the current centre.
    void resetZoom();

    void copyImage();
    void saveImage();
    void ocrImage(); // with text recognition only
    void aiImage();  // with the AI image window only
    void closePin();

    bool hovering() const { return hovering_; }
    bool zoomLabelShown() const;

    // The context menu as it is offered now (built anew each time; the caller owns it).
    QMenu *makeMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    PinWindow(const QImage &image, qreal scale, const QRectF &frame, const HandOffs &handOffs);

    // The image's area in Qt's global points (origin top left), kept unrounded so that
    // repeated zooming does not drift; the window covers it rounded, plus the shadow margin.
    void applyFrame(const QRectF &qtFrame);
    QRectF imageArea() const; // in the widget, Qt coordinates
    void updateShape();
    void paintShadow(QPainter &painter, const QRectF &area);
    void paintEdge(QPainter &painter, const QRectF &area);
    void updateInputArea();

    QImage image_;
    qreal scale_ = 1;
    const HandOffs &handOffs_;
    QSizeF baseSize_;
    qreal zoom_ = 1;
    QRectF qtFrame_;
    int margin_ = 0;      // room for our own shadow (only where a compositor shows it)
    bool shaped_ = false; // see-through parts cut out of the window (no compositor)
    bool framed_ = false; // a thin edge instead of the shadow (no compositor, opaque image)
    QImage shapeSource_;  // the image's alpha, for the cut-out
    gfx::ScaledPixmap shown_;

    bool hovering_ = false;
    QDeadlineTimer labelUntil_{0};
    QTimer labelTimer_;

    bool dragging_ = false;
    QPoint dragOffset_; // pointer minus window position, Qt global points
};

} // namespace vistrel

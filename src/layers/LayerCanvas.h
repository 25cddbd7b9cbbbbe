#pragma once

#include "layers/LayerDraft.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace vistrel {

// The layer editor's canvas: the fixed background with the movable layers over it, fitted
// into the view with a margin. A click on an opaque pixel picks a layer (front to back), a
// drag moves the selected one in image pixels. Main thread.
class LayerCanvas : public QWidget {
public:
    LayerCanvas(QImage background, QList<LayerSubject> subjects, QWidget *parent = nullptr);

    // Told the new index when a click on the canvas selects a layer.
    std::function<void(int)> selectedLayerChanged;

    int selected() const { return selected_; }
    void setSelected(int index);
    QPointF offset(int index) const { return offsets_.value(index); }
    const QList<LayerSubject> &subjects() const { return subjects_; }
    QSize imageSize() const { return background_.size(); }

    // The image's rectangle inside the view: fitted with at least 16 points on every side,
    // centred.
    QRectF artboard() const;
    // Background and layers at their offsets, drawn into r of the painter, cut at r.
    void drawArt(QPainter &painter, const QRectF &r) const;
    // The layer whose opaque pixel (alpha above 32) lies at the image point, front first.
    std::optional<int> layerAt(QPointF imagePoint) const;
    // Puts the selected layer back where it was cut out.
    void resetSelected();
    // The flattened image at the working size, every layer at its offset; null when it
    // cannot be made.
    QImage exportImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The images scaled once to the artboard's device size, so that a drag redraws fast.
    void refreshPreview() const;

    QImage background_;
    QList<LayerSubject> subjects_;
    QList<QPointF> offsets_;
    int selected_ = 0;
    std::optional<QPointF> lastPoint_;

    mutable QSizeF previewSize_;
    mutable QPixmap previewBackground_;
    mutable QList<QPixmap> previewLayers_;
};

} // namespace vistrel

/*
 * Shows layers that can be dragged over a fixed background and flattens the result. Each layer's
 * offset is kept in image pixels at the same index as its subject, and artboard() supplies the
 * scale between view and image, worked out anew from the widget's size at each use. Painting goes
 * through pixmaps cached at device size, while exportImage() draws the full-size images through
 * drawArt(), so the view's size does not affect the export. A press on the artboard stores a last
 * point, moves advance it and a release clears it.
 */
#include "layers/LayerCanvas.h"

#include "core/Localization.h"

#include <QColorSpace>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {
constexpr double margin = 16;
constexpr int opaqueAlpha = 32;
} // namespace

LayerCanvas::LayerCanvas(QImage background, QList<LayerSubject> subjects, QWidget *parent)
    : QWidget(parent), background_(std::move(background)), subjects_(std::move(subjects)),
      offsets_(subjects_.size(), QPointF(0, 0))
{
    setAccessibleName(L(QStringLiteral("图层画布")));
}

void LayerCanvas::setSelected(int index)
{
    selected_ = index;
    update();
}

QRectF LayerCanvas::artboard() const
{
    const double bw = width(), bh = height();
    const double W = std::max(1, background_.width()), H = std::max(1, background_.height());
    // The smaller ratio wins, so both sides fit: a view of 832 × 632 and an image of 1600 × 1200
    // give 800/1600 and 600/1200, so f is 0.5 and the board is 800 × 600 at (16, 16). The inner
    // 1.0 keeps f positive in a view narrower than its two margins.
    const double f =
        std::min(std::max(bw - 2 * margin, 1.0) / W, std::max(bh - 2 * margin, 1.0) / H);
    return QRectF((bw - W * f) / 2, (bh - H * f) / 2, W * f, H * f);
}

void LayerCanvas::drawArt(QPainter &painter, const QRectF &r) const
{
    const double W = background_.width(), H = background_.height();
    if (W < 1 || H < 1)
        return;
    painter.save();
    painter.setClipRect(r);
    painter.translate(r.topLeft());
    painter.scale(r.width() / W, r.height() / H);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, W, H), background_);
    for (qsizetype i = 0; i < subjects_.size(); ++i)
        painter.drawImage(subjects_[i].frame.translated(offsets_[i]), subjects_[i].image);
    painter.restore();
}

void LayerCanvas::refreshPreview() const
{
    const QRectF board = artboard();
    const double ratio = devicePixelRatioF();
    // The images are set only in the constructor, so the board's size in device pixels is enough
    // of a key. Offsets are left out of it, which lets a drag reuse the pixmaps.
    if (previewSize_ == board.size() * ratio && !previewBackground_.isNull())
        return;
    previewSize_ = board.size() * ratio;
    const double f = board.width() * ratio / std::max(1, background_.width());
    auto scaled = [&](const QImage &image) {
        const QSize size(std::max(1, int(std::lround(image.width() * f))),
                         std::max(1, int(std::lround(image.height() * f))));
        QPixmap pixmap =
            QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // The pixmap was scaled to device pixels; with the ratio set it is drawn at its logical
        // size, matching the board.
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    };
    previewBackground_ = scaled(background_);
    previewLayers_.clear();
    for (const LayerSubject &subject : subjects_)
        previewLayers_.append(scaled(subject.image));
}

void LayerCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.17f, 0.17f, 0.17f));
    if (background_.isNull())
        return;
    refreshPreview();
    const QRectF board = artboard();
    const double f = board.width() / background_.width();
    painter.setClipRect(board);
    painter.drawPixmap(board.topLeft(), previewBackground_);
    for (qsizetype i = 0; i < subjects_.size(); ++i) {
        const QPointF at = board.topLeft() + (subjects_[i].frame.topLeft() + offsets_[i]) * f;
        painter.drawPixmap(at, previewLayers_.value(i));
    }
}

std::optional<int> LayerCanvas::layerAt(QPointF q) const
{
    // Runs against the drawing order, so the layer painted last is tested first.
    for (qsizetype i = subjects_.size() - 1; i >= 0; --i) {
        const LayerSubject &subject = subjects_[i];
        // Moves the point instead of the layer: with an offset of (10, 0) and a frame starting at
        // x = 100, a click at x = 110 reads column 0.
        const QPointF l = q - offsets_[i];
        if (!subject.frame.contains(l))
            continue;
        const int column = int(std::floor(l.x() - subject.frame.left()));
        const int row = int(std::floor(l.y() - subject.frame.top()));
        // A point on the frame's far edge lies outside the bitmap: passed over.
        if (!subject.image.valid(column, row))
            continue;
        if (qAlpha(subject.image.pixel(column, row)) > opaqueAlpha)
            return int(i);
    }
    return std::nullopt;
}

void LayerCanvas::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    const QRectF board = artboard();
    if (event->button() != Qt::LeftButton || !board.contains(p))
        return;
    const double toImage = background_.width() / board.width();
    if (const std::optional<int> hit = layerAt((p - board.topLeft()) * toImage)) {
        selected_ = *hit;
        update();
        if (selectedLayerChanged)
            selectedLayerChanged(*hit);
    }
    // Stored even when no layer was hit, so a drag that starts on an empty spot moves the layer
    // already selected.
    lastPoint_ = p;
}

void LayerCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!lastPoint_)
        return;
    // setSelected() stores its index unchecked, so the range is tested here before the list is
    // accessed.
    if (selected_ < 0 || selected_ >= offsets_.size())
        return;
    const QPointF p = event->position();
    // Adds only the step since the last event, converted to image pixels: at a board scale of 0.5,
    // 10 view points move the layer by 20.
    offsets_[selected_] += (p - *lastPoint_) * (background_.width() / artboard().width());
    lastPoint_ = p;
    update();
}

void LayerCanvas::mouseReleaseEvent(QMouseEvent *)
{
    lastPoint_.reset();
}

void LayerCanvas::resetSelected()
{
    if (selected_ < 0 || selected_ >= offsets_.size())
        return;
    offsets_[selected_] = QPointF(0, 0);
    update();
}

QImage LayerCanvas::exportImage() const
{
    QImage out(background_.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    out.fill(Qt::transparent);
    QPainter painter(&out);
    drawArt(painter, QRectF(QPointF(0, 0), QSizeF(background_.size())));
    painter.end();
    return out;
}

} // namespace vistrel

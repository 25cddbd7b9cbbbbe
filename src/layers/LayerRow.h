#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

namespace vistrel {

// One row of the layer list: a thumbnail and the layer's name, highlighted when its layer
// is selected. Long names wrap onto a second line and shrink before anything is cut.
class LayerRow : public QAbstractButton {
public:
    static constexpr int rowHeight = 46;

    LayerRow(const QString &title, const QImage &image, int width, int tag,
             QWidget *parent = nullptr);

    int tag() const { return tag_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);

    // The thumbnail: the image fitted into 50 × 34 on a grey ground.
    static QPixmap thumbnail(const QImage &image, qreal ratio);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QImage image_;
    // Made once per device pixel ratio: scaling a full-size layer on every paint is slow.
    mutable QPixmap thumb_;
    int tag_;
    bool highlighted_ = false;
    bool hover_ = false;
};

} // namespace vistrel

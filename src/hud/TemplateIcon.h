#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QPainter;

namespace vistrel {

// A resolution-independent icon drawn in code that takes its colour from where it is shown
// (a template image): the drawing only gives coverage, and the icon is tinted as a whole, so
// overlapping strokes never show darker seams.
class TemplateIcon {
public:
    // Draws the icon in any opaque colour into a box of size() points, origin top left,
    // y down. It may erase what it drew with QPainter::CompositionMode_Clear.
    using Art = std::function<void(QPainter &)>;

    TemplateIcon() = default;
    TemplateIcon(QSizeF size, Art art);

    bool isNull() const { return !art_; }
    QSizeF size() const { return size_; }

    // The icon in one colour, rendered at `scale` pixels per point (the image's device pixel
    // ratio is `scale`, so it keeps its size in points when drawn).
    QImage image(const QColor &tint, qreal scale) const;

    // Draws the tinted icon stretched into `target` (in the painter's units).
    void paint(QPainter &painter, const QRectF &target, const QColor &tint) const;

    // A QIcon for menus and segmented controls; its disabled look is at half the opacity.
    QIcon icon(const QColor &tint) const;

private:
    QSizeF size_;
    Art art_;
};

} // namespace vistrel

#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

namespace vistrel {

namespace gfx {
class Context;
}

// A click-through child of the overlay view that draws one dynamic part of it (annotations,
// live annotation, size pill, magnifier, hint) through a callback, in the overlay view's own
// points (origin bottom left). The drawing is kept in a bitmap of the view's size, made again
// only after setNeedsDisplay(); other repaints (a neighbour moved over it) only copy it, so
// each part redraws alone. Every drawing is timed under the view's name.
class ClosureView : public QWidget {
public:
    using Drawer = std::function<void(gfx::Context &)>;

    ClosureView(const QString &name, QWidget *parent);

    void setDrawer(Drawer drawer) { drawer_ = std::move(drawer); }
    const QString &name() const { return name_; }

    // The frame in the parent's points (origin bottom left); parentHeight is the parent's
    // height. Returns whether the frame changed.
    bool setFrameRect(const QRectF &frame, qreal parentHeight);
    const QRectF &frameRect() const { return frame_; }

    // Marks the drawing stale: it is made again at the next paint.
    void setNeedsDisplay();

    // How many times the drawer ran (for tests of what a change redraws).
    int drawCount() const { return drawCount_; }
    // Whether a change waits to be drawn at the next paint.
    bool drawPending() const { return stale_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Drawer drawer_;
    QString name_;
    QRectF frame_;
    qreal parentHeight_ = 0;
    QImage cache_;
    bool stale_ = true;
    int drawCount_ = 0;
};

} // namespace vistrel

#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

class QWidget;

namespace vistrel {

// Where the views of one heads-up row go: left to right from `padding`, `spacing` apart,
// each centred vertically on the row's middle. Frames are in the bar's own points with the
// origin at the bottom left, unrounded.
struct RowFrames {
    QList<QRectF> frames;
    qreal width = 0; // the bar's width: the last view's right edge plus `padding`
};

RowFrames rowFrames(const QList<QSizeF> &sizes, qreal height, qreal padding = 6, qreal spacing = 2);

// Lays `views` out as one row of `container` and gives the container that width and
// `height`; returns the width. Children of the container that are not in `views` are
// taken out and deleted (later), so a rebuilt row replaces the old one completely; keep
// views that outlive a row in QPointers. Positions are rounded to whole points only here.
qreal layoutRow(const QList<QWidget *> &views, QWidget *container, qreal height, qreal padding = 6,
                qreal spacing = 2);

} // namespace vistrel

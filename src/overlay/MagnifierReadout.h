#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QString>

namespace vistrel {

// The magnifier's readout below the magnified pixels: the pointer's position, the colour
// as hex text with its name, and the colour as RGB, one per line so that each fits the box
// in every language. A line still too wide is set in a smaller font.
struct ReadoutLine {
    QString text;
    QFont font;
    QRectF frame; // where the text is drawn, in view points (origin bottom left, y up)
};

// The readout's font (10 points).
const QFont &magnifierFont();

// The lines for the magnifier box `box` (view points), the pointer at `position` (points
// from the top left) over the colour `color`.
QList<ReadoutLine> magnifierReadout(const QRectF &box, QPoint position, const QColor &color);

} // namespace vistrel

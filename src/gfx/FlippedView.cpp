/*
 * Rounds the fractional frame outward to whole pixels for the geometry.
 */
#include "gfx/FlippedView.h"

namespace vistrel {

FlippedView::FlippedView(const QRectF &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame.toAlignedRect());
}

} // namespace vistrel

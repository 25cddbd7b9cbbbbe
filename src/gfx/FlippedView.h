#pragma once

#include <QRectF>
#include <QWidget>

namespace vistrel {

// A plain container whose children are placed by frames measured from its top left corner,
// y growing downward: the pages of the settings window and the scrolling capture's result
// are laid out this way. It draws nothing and arranges nothing by itself.
class FlippedView : public QWidget {
    Q_OBJECT
public:
    explicit FlippedView(const QRectF &frame, QWidget *parent = nullptr);
};

} // namespace vistrel

#pragma once

#include <QWidget>

namespace vistrel {

// The dark rounded panel that holds one row of heads-up controls. Clicks and drags on its
// background stop here, so they never reach the overlay beneath it.
class HUDPanel : public QWidget {
    Q_OBJECT
public:
    explicit HUDPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

} // namespace vistrel

#pragma once

#include <QTimer>
#include <QWidget>

namespace vistrel {

// A small spinning ring, turning only while started.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget *parent = nullptr);
    void start();
    void stop();
    bool spinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

} // namespace vistrel

#pragma once

#include <QSlider>

namespace vistrel {

// A horizontal slider over real numbers: positions are kept in steps of `resolution`, fine
// enough that rounding the value afterwards (to whole points, to hundredths) decides the
// stored setting, not the slider.
class DoubleSlider : public QSlider {
    Q_OBJECT
public:
    DoubleSlider(double minimum, double maximum, double resolution, QWidget *parent = nullptr);

    // How far the arrow keys and Page Up/Down move it, in the slider's own units.
    void setSteps(double single, double page);

    double doubleValue() const;
    void setDoubleValue(double value);

Q_SIGNALS:
    void doubleValueChanged(double value);

private:
    double minimum_;
    double resolution_;
};

} // namespace vistrel

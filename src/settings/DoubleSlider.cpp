/*
 * Maps real values to whole slider positions counted from minimum_, so position 0 is the minimum
 * and each position adds one resolution_.
 */
#include "settings/DoubleSlider.h"

#include <algorithm>
#include <cmath>

namespace vistrel {

DoubleSlider::DoubleSlider(double minimum, double maximum, double resolution, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), resolution_(resolution)
{
    // For example, 0.5 to 2 at resolution 0.01 gives positions 0 to 150.
    setRange(0, static_cast<int>(std::lround((maximum - minimum) / resolution)));
    connect(this, &QSlider::valueChanged, this,
            [this] { Q_EMIT doubleValueChanged(doubleValue()); });
}

void DoubleSlider::setSteps(double single, double page)
{
    // A step under half the resolution rounds to 0, which would leave the keys without effect.
    setSingleStep(std::max(1, static_cast<int>(std::lround(single / resolution_))));
    setPageStep(std::max(1, static_cast<int>(std::lround(page / resolution_))));
}

double DoubleSlider::doubleValue() const
{
    return minimum_ + value() * resolution_;
}

void DoubleSlider::setDoubleValue(double value)
{
    setValue(static_cast<int>(std::lround((value - minimum_) / resolution_)));
}

} // namespace vistrel

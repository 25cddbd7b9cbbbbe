#pragma once

#include "hud/HudButton.h"

#include <QColor>

namespace vistrel {

// A round colour swatch of 22 × 22 points: a 14-point dot with a faint ring when off, an
// 18-point dot with a white ring when on.
class ColorDot : public HudButton {
    Q_OBJECT
public:
    explicit ColorDot(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};

} // namespace vistrel

#pragma once

#include "hud/HudButton.h"

namespace vistrel {

// A stroke-size choice of 24 × 24 points: a white dot of the given diameter, on the accent
// blue when on.
class SizeDot : public HudButton {
    Q_OBJECT
public:
    explicit SizeDot(qreal dot, QWidget *parent = nullptr);

    qreal dot() const { return dot_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal dot_;
};

} // namespace vistrel

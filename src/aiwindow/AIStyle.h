#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

class QComboBox;
class QLabel;

namespace vistrel {

// The AI window's own dark colours.
namespace AIStyle {
inline QColor bg()
{
    return QColor::fromRgbF(0.11f, 0.11f, 0.12f);
}
inline QColor panel()
{
    return QColor::fromRgbF(1, 1, 1, 0.06f);
}
inline QColor line()
{
    return QColor::fromRgbF(1, 1, 1, 0.10f);
}
inline QColor text()
{
    return QColor::fromRgbF(1, 1, 1, 0.92f);
}
inline QColor dim()
{
    return QColor::fromRgbF(1, 1, 1, 0.55f);
}
inline QColor accent()
{
    return QColor::fromRgbF(0.10f, 0.50f, 1.00f);
}
// A grey of white level `white` at opacity `alpha`.
inline QColor white(qreal white, qreal alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}
// Opaque: the same colour over the window background (for widgets that Qt paints itself,
// whose palettes want solid colours).
QColor overBackground(const QColor &color);

// The window's palette: these colours for every role Qt paints with, dimmed when disabled.
QPalette windowPalette(QPalette palette);
// A small pop-up list that takes no keyboard focus (the count and the variants).
QComboBox *popUp(QWidget *parent);
} // namespace AIStyle

// A plain rounded, filled box with a one-point outline in AIStyle::line(); the prompt box,
// the busy card and the configuration panel.
class RoundedBox : public QWidget {
public:
    RoundedBox(qreal radius, const QColor &fill, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal radius_;
    QColor fill_;
};

} // namespace vistrel

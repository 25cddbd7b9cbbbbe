#pragma once

#include <QColor>
#include <QPushButton>

namespace vistrel {

// A button that shows a colour and lets the user change it in the colour dialog. The colour
// follows the dialog as the user picks (colorChanged for each change); cancelling the dialog
// goes back to the colour it started with.
class ColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ColorWell(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openDialog();

    QColor color_;
};

} // namespace vistrel

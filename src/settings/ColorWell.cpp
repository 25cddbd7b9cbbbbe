/*
 * Paints color_ as a swatch over a normal button and routes every change, from callers or the open
 * dialog, through setColor().
 */
#include "settings/ColorWell.h"

#include "core/Localization.h"

#include <QColorDialog>
#include <QPainter>

namespace vistrel {

ColorWell::ColorWell(const QColor &color, QWidget *parent) : QPushButton(parent), color_(color)
{
    connect(this, &QPushButton::clicked, this, &ColorWell::openDialog);
}

void ColorWell::setColor(const QColor &color)
{
    // Ends repeats: colorSelected usually brings the colour that currentColorChanged already
    // delivered, and listeners should not hear it twice.
    if (color == color_)
        return;
    color_ = color;
    update();
    Q_EMIT colorChanged(color_);
}

void ColorWell::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(color_);
    // The half pixels centre the 1-pixel outline on whole pixels; a 40 by 24 button gets a 27 by
    // 13 swatch.
    painter.drawRoundedRect(QRectF(rect()).adjusted(6.5, 5.5, -6.5, -5.5), 2, 2);
}

void ColorWell::openDialog()
{
    auto *dialog = new QColorDialog(color_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(L(QStringLiteral("颜色")));
    // Copied now, since color_ changes while the dialog is open.
    const QColor original = color_;
    connect(dialog, &QColorDialog::currentColorChanged, this, &ColorWell::setColor);
    connect(dialog, &QColorDialog::colorSelected, this, &ColorWell::setColor);
    connect(dialog, &QColorDialog::rejected, this, [this, original] { setColor(original); });
    dialog->open();
}

} // namespace vistrel

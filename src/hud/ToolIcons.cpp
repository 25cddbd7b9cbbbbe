/*
 * Draws three small icons with QPainter and hands out each one as a TemplateIcon that is built
 * once and shared. Each accessor pairs a drawing function with the common 20 by 20 size, and the
 * drawing functions share the pen and text helpers. They paint in black because only the coverage
 * counts: the tint is applied when the icon is shown.
 */
#include "hud/ToolIcons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vistrel {

namespace {

constexpr QSizeF kSize(20, 20);

QFont systemFont(qreal size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A pixel size ties the glyphs to the icon's own 20-unit box instead of the screen's DPI; the
    // fraction is dropped because Qt takes whole pixels here.
    font.setPixelSize(int(size));
    font.setWeight(weight);
    return font;
}

// Draws text whose box (advance × line height) is centred on `centre`.
void drawCentredText(QPainter &p, const QString &text, const QFont &font, QPointF centre)
{
    const QFontMetricsF metrics(font);
    const qreal w = metrics.horizontalAdvance(text);
    const qreal h = metrics.height();
    p.setFont(font);
    p.setPen(Qt::black);
    // drawText wants the left end of the baseline, hence the ascent: with a height of 12 and an
    // ascent of 9 the baseline lies 3 below the centre.
    p.drawText(QPointF(centre.x() - w / 2, centre.y() - h / 2 + metrics.ascent()), text);
}

QPen outlinePen()
{
    // The stroke defaults of the icons' drawing model: butt caps, miter joins.
    QPen pen(Qt::black, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

void drawOcr(QPainter &p)
{
    p.setPen(outlinePen());
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 14, 14), 3.5, 3.5);
    drawCentredText(p, QStringLiteral("文"), systemFont(10, QFont::Normal), QPointF(10, 10));
}

void drawShapes(QPainter &p)
{
    p.setPen(outlinePen());
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 2.5, 10.5, 10.5), 2.5, 2.5);
    p.drawEllipse(QRectF(7.5, 7.5, 10, 10));
}

void drawAi(QPainter &p)
{
    drawCentredText(p, QStringLiteral("AI"), systemFont(14, QFont::DemiBold), QPointF(8.5, 11));
    // Four tips lie 3.2 from the centre (16.5, 4). Both control points of each curve coincide
    // close to the centre, which pulls the sides inwards.
    QPainterPath star(QPointF(16.5, 0.8));
    star.cubicTo(QPointF(16.77, 3.73), QPointF(16.77, 3.73), QPointF(19.7, 4));
    star.cubicTo(QPointF(16.77, 4.27), QPointF(16.77, 4.27), QPointF(16.5, 7.2));
    star.cubicTo(QPointF(16.23, 4.27), QPointF(16.23, 4.27), QPointF(13.3, 4));
    star.cubicTo(QPointF(16.23, 3.73), QPointF(16.23, 3.73), QPointF(16.5, 0.8));
    star.closeSubpath();
    p.fillPath(star, Qt::black);
}

} // namespace

const TemplateIcon &ToolIcons::ocr()
{
    static const TemplateIcon icon(kSize, drawOcr);
    return icon;
}

const TemplateIcon &ToolIcons::shapes()
{
    static const TemplateIcon icon(kSize, drawShapes);
    return icon;
}

const TemplateIcon &ToolIcons::ai()
{
    static const TemplateIcon icon(kSize, drawAi);
    return icon;
}

} // namespace vistrel

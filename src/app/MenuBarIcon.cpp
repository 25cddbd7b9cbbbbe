#include "app/MenuBarIcon.h"

#include "gfx/Geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace vistrel {

QPainterPath MenuBarIcon::brackets()
{
    // The frame runs from (2, 2.5) to (17, 15.5); each bracket has arms 4.2 long.
    QPainterPath path;
    path.moveTo(2, 11.3); // top left
    path.lineTo(2, 15.5);
    path.lineTo(6.2, 15.5);
    path.moveTo(2, 6.7); // bottom left
    path.lineTo(2, 2.5);
    path.lineTo(6.2, 2.5);
    path.moveTo(17, 6.7); // bottom right
    path.lineTo(17, 2.5);
    path.lineTo(12.8, 2.5);
    return path;
}

QPainterPath MenuBarIcon::sparkle()
{
    // Tips 3.3 from the centre (17.3, 15); each curve bends towards a control point 0.726
    // diagonally from the centre, which pinches the sides inwards.
    const QPointF c(17.3, 15.0);
    constexpr qreal tip = 3.3;
    constexpr qreal pinch = 0.726;
    const QPointF top = c + QPointF(0, tip);
    const QPointF right = c + QPointF(tip, 0);
    const QPointF bottom = c - QPointF(0, tip);
    const QPointF left = c - QPointF(tip, 0);
    QPainterPath path(top);
    auto curveTo = [&path](QPointF control, QPointF to) { path.cubicTo(control, control, to); };
    curveTo(c + QPointF(pinch, pinch), right);
    curveTo(c + QPointF(pinch, -pinch), bottom);
    curveTo(c + QPointF(-pinch, -pinch), left);
    curveTo(c + QPointF(-pinch, pinch), top);
    path.closeSubpath();
    return path;
}

TemplateIcon MenuBarIcon::icon()
{
    return TemplateIcon(size, [](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QTransform yUp = gfx::yUpTransform(size.height());

        QPen pen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(yUp.map(brackets()));

        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(yUp.map(sparkle()));

        // "Orb" in a heavy 6.8 point system font with the letters 0.2 closer, centred on the
        // frame's centre (9.5, 9) and raised by 0.3. Laid out ten times larger and scaled
        // down, as fonts only take whole pixel sizes.
        constexpr qreal up = 10;
        QFont font;
        font.setPixelSize(68);
        font.setWeight(QFont::ExtraBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2 * up);
        const QString text = QStringLiteral("Orb");
        const QFontMetricsF metrics(font);
        const qreal w = metrics.horizontalAdvance(text) / up;
        const qreal h = metrics.height() / up;
        const QPointF bottomLeft(9.5 - w / 2, 9.0 - h / 2 + 0.3); // y up
        const QPointF topLeft = gfx::flipY(bottomLeft, size.height()) - QPointF(0, h);
        QPainterPath glyphs;
        glyphs.addText(QPointF(0, metrics.ascent()), font, text);
        QTransform place;
        place.translate(topLeft.x(), topLeft.y());
        place.scale(1 / up, 1 / up);
        painter.drawPath(place.map(glyphs));
    });
}

} // namespace vistrel

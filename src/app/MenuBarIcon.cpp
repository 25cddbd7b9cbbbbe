#include "app/MenuBarIcon.h"

#include "gfx/Geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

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

QImage MenuBarIcon::trayImage(qreal scale)
{
    if (!(scale > 0))
        return {};
    const QImage light = icon().image(QColor(250, 250, 250), scale);
    const QImage dark = icon().image(QColor(20, 20, 22, 210), scale);
    const int margin = std::max(1, int(std::lround(scale)));
    QImage tray(light.width() + 2 * margin, light.height() + 2 * margin,
                QImage::Format_ARGB32_Premultiplied);
    tray.fill(Qt::transparent);
    QPainter p(&tray);
    // The outline: the dark icon stamped around the light one, one point out.
    for (int dy = -margin; dy <= margin; ++dy)
        for (int dx = -margin; dx <= margin; ++dx)
            if (dx * dx + dy * dy <= margin * margin + 1)
                p.drawImage(QPoint(margin + dx, margin + dy), dark);
    p.drawImage(QPoint(margin, margin), light);
    p.end();
    tray.setDevicePixelRatio(scale);
    return tray;
}

QIcon MenuBarIcon::trayIcon()
{
    QIcon icon;
    for (const qreal scale : {1.0, 2.0, 3.0}) {
        QImage image = trayImage(scale);
        image.setDevicePixelRatio(1);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace vistrel

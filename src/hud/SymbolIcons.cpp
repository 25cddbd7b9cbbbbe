/*
 * Turns a symbol name into a scalable icon by looking up a drawing function in a constant table
 * and wrapping it in a TemplateIcon. The wrapper runs later, when an image is wanted: it scales
 * the painter from grid units to the icon box, sets the pen and calls the drawing. Drawings paint
 * in black because only their coverage survives tinting. Order matters inside a drawing, since a
 * cut-out removes what was painted before it and leaves later strokes alone. Helpers that change
 * the transform, clip or composition mode save and restore the painter around the change.
 */
#include "hud/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace vistrel {

namespace {

// Icons are drawn on a 20 × 20 grid, origin top left, with the pen already set to the
// weight's line width (round caps and joins) and no brush.
using Art = void (*)(QPainter &);

// icon() divides the box side by this to get its scale, and uturnForward() mirrors across it, so
// the coordinates in the drawings depend on this value.
constexpr qreal kGrid = 20.0;

void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void polyline(QPainter &p, std::initializer_list<QPointF> points)
{
    // One connected path gives the corners the pen's round joins. The list must hold at least one
    // point, because the first is read unconditionally.
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    p.drawPath(path);
}

void circle(QPainter &p, qreal cx, qreal cy, qreal r)
{
    p.drawEllipse(QPointF(cx, cy), r, r);
}

void fill(QPainter &p, const QPainterPath &path)
{
    // The colour is irrelevant beyond being opaque: TemplateIcon::image() later replaces it with
    // the tint and keeps the alpha. Passing it here also leaves the painter's brush unset for
    // outlined shapes.
    p.fillPath(path, Qt::black);
}

void fillCircle(QPainter &p, qreal cx, qreal cy, qreal r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    fill(p, path);
}

void fillRoundedRect(QPainter &p, const QRectF &r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    fill(p, path);
}

// Runs `draw` so that what it paints erases instead (for cut-outs in filled shapes).
template <typename Draw> void erase(QPainter &p, Draw draw)
{
    // The restore brings back normal painting and also undoes pen changes made inside `draw`,
    // which translateGlyphs() relies on.
    p.save();
    // DestinationOut lowers the existing alpha by the alpha of what is drawn, so opaque black
    // clears fully and antialiased edges clear partly. Strokes and fills both erase.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    draw();
    p.restore();
}

void eraseRect(QPainter &p, const QRectF &r, qreal radius)
{
    erase(p, [&] { fillRoundedRect(p, r, radius); });
}

// A four-pointed star with concave sides.
QPainterPath sparkle(QPointF c, qreal r)
{
    // The control points sit close to the centre, which pulls each side inwards. For r = 7.6 they
    // are about 1.2 from the centre on both axes; at half of r the sides would be straight.
    const qreal k = r * 0.16;
    QPainterPath path(QPointF(c.x(), c.y() - r));
    path.quadTo(QPointF(c.x() + k, c.y() - k), QPointF(c.x() + r, c.y()));
    path.quadTo(QPointF(c.x() + k, c.y() + k), QPointF(c.x(), c.y() + r));
    path.quadTo(QPointF(c.x() - k, c.y() + k), QPointF(c.x() - r, c.y()));
    path.quadTo(QPointF(c.x() - k, c.y() - k), QPointF(c.x(), c.y() - r));
    path.closeSubpath();
    return path;
}

// `half` is both the half width and the depth, so the two legs meet at a right angle. A tip at
// (10, 1.8) with half 3.4 has its ends at (6.6, 5.2) and (13.4, 5.2). The other three heads follow
// the same rule.
void arrowHeadUp(QPainter &p, qreal x, qreal tipY, qreal half)
{
    polyline(p, {{x - half, tipY + half}, {x, tipY}, {x + half, tipY + half}});
}

void arrowHeadDown(QPainter &p, qreal x, qreal tipY, qreal half)
{
    polyline(p, {{x - half, tipY - half}, {x, tipY}, {x + half, tipY - half}});
}

void arrowHeadLeft(QPainter &p, qreal tipX, qreal y, qreal half)
{
    polyline(p, {{tipX + half, y - half}, {tipX, y}, {tipX + half, y + half}});
}

void arrowHeadRight(QPainter &p, qreal tipX, qreal y, qreal half)
{
    polyline(p, {{tipX - half, y - half}, {tipX, y}, {tipX - half, y + half}});
}

// ---- the drawings -------------------------------------------------------------------

void digitOneCircle(QPainter &p)
{
    circle(p, 10, 10, 8.2);
    polyline(p, {{8.2, 7.4}, {10.6, 5.6}, {10.6, 14.4}});
    line(p, 8.4, 14.4, 12.8, 14.4);
}

void arrowUpRight(QPainter &p)
{
    line(p, 4.5, 15.5, 15, 5);
    polyline(p, {{7.2, 5}, {15, 5}, {15, 12.8}});
}

void pencilAndScribble(QPainter &p)
{
    p.save();
    // The pencil is laid out along the x axis around this point and then turned. Its tip at (-8.8,
    // 0) ends up at the lower left, near (3, 15.2) on the grid.
    p.translate(9.2, 9.0);
    p.rotate(-45);
    QPainterPath body;
    body.moveTo(-5.2, -2.2);
    body.lineTo(7.2, -2.2);
    body.lineTo(7.2, 2.2);
    body.lineTo(-5.2, 2.2);
    body.lineTo(-8.8, 0);
    body.closeSubpath();
    p.drawPath(body);
    line(p, 4.4, -2.2, 4.4, 2.2);
    // The scribble below uses plain grid coordinates, so the turn has to be undone first.
    p.restore();
    QPainterPath scribble(QPointF(9.5, 17.2));
    scribble.cubicTo(QPointF(11.5, 14.6), QPointF(13.2, 14.6), QPointF(13.6, 16.4));
    scribble.cubicTo(QPointF(14.0, 18.0), QPointF(16.2, 17.6), QPointF(18.0, 15.4));
    p.drawPath(scribble);
}

void textFormat(QPainter &p)
{
    polyline(p, {{1.8, 16}, {7, 3.8}, {12.2, 16}});
    line(p, 3.7, 11.8, 10.3, 11.8);
    circle(p, 15.3, 13.2, 2.8);
    line(p, 18.1, 9.6, 18.1, 16);
}

void checkerboardRectangle(QPainter &p)
{
    const QRectF frame(2, 3.5, 16, 13);
    p.drawRoundedRect(frame, 2.5, 2.5);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(frame, 2.5, 2.5);
    // Without the clip the filled corner cells would stick out past the frame's rounded corners.
    p.setClipPath(clip);
    // Cells are 4 wide and 3.25 high, so four by four exactly cover the 16 × 13 frame. Those with
    // an even row and column sum are filled, starting with the top left.
    const qreal cell = 16.0 / 4;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            if ((row + col) % 2 == 0)
                p.fillRect(QRectF(2 + col * cell, 3.5 + row * 13.0 / 4, cell, 13.0 / 4), Qt::black);
        }
    }
    p.restore();
}

void eraser(QPainter &p)
{
    p.save();
    p.translate(10, 9.2);
    p.rotate(-45);
    const QRectF body(-7.2, -3.6, 14.4, 7.2);
    p.drawRoundedRect(body, 1.6, 1.6);
    QPainterPath tip;
    // The filled part shares the body's left end and covers 6.2 of its 14.4 length; after the turn
    // that end is at the lower left.
    tip.addRoundedRect(QRectF(-7.2, -3.6, 6.2, 7.2), 1.6, 1.6);
    fill(p, tip);
    p.restore();
    line(p, 8.5, 17.5, 18, 17.5);
}

void pushPin(QPainter &p)
{
    line(p, 5.8, 2.2, 14.2, 2.2);
    QPainterPath body;
    body.moveTo(7.6, 2.2);
    body.lineTo(7.6, 7.6);
    body.lineTo(4.8, 11.6);
    body.lineTo(15.2, 11.6);
    body.lineTo(12.4, 7.6);
    body.lineTo(12.4, 2.2);
    p.drawPath(body);
    line(p, 10, 11.6, 10, 18.2);
}

void translateGlyphs(QPainter &p)
{
    // A Latin letter on a back card and a CJK-like sign cut out of a filled front card.
    p.drawRoundedRect(QRectF(7.6, 7.6, 10.6, 10.6), 2.2, 2.2);
    polyline(p, {{10.4, 16.2}, {12.9, 10}, {15.4, 16.2}});
    line(p, 11.3, 14.1, 14.5, 14.1);
    // Clears 1.2 units more than the front card on each side, so a gap separates it from the back
    // card. It has to run after the back card and its letter are drawn and before the front card
    // is filled.
    eraseRect(p, QRectF(0.6, 0.6, 12.8, 12.8), 3);
    fillRoundedRect(p, QRectF(1.8, 1.8, 10.4, 10.4), 2.2);
    erase(p, [&] {
        QPen pen = p.pen();
        // The thinner pen keeps the close strokes of the sign apart: a regular line of 1.55
        // becomes about 1.16.
        pen.setWidthF(pen.widthF() * 0.75);
        p.setPen(pen);
        line(p, 7, 3.6, 7, 4.5);
        line(p, 4, 5.6, 10, 5.6);
        line(p, 5, 6.6, 9.4, 10.6);
        line(p, 9, 6.6, 4.6, 10.6);
    });
}

void ellipsisCircle(QPainter &p)
{
    circle(p, 10, 10, 8.2);
    fillCircle(p, 6, 10, 1.15);
    fillCircle(p, 10, 10, 1.15);
    fillCircle(p, 14, 10, 1.15);
}

void uturnBackward(QPainter &p)
{
    QPainterPath path(QPointF(4.5, 6.5));
    path.lineTo(12, 6.5);
    // The arc starts at the top of its box, (12, 6.5), where the line ended. The negative sweep
    // runs clockwise through the right side to (12, 15.5).
    path.arcTo(QRectF(7.5, 6.5, 9, 9), 90, -180);
    path.lineTo(8, 15.5);
    p.drawPath(path);
    arrowHeadLeft(p, 4.5, 6.5, 3.2);
}

void uturnForward(QPainter &p)
{
    p.save();
    // Moving by the grid width and then flipping maps x to 20 - x, so the arrow tip at 4.5 lands
    // at 15.5 and the drawing stays inside the grid.
    p.translate(kGrid, 0);
    p.scale(-1, 1);
    uturnBackward(p);
    p.restore();
}

void openBox(QPainter &p)
{
    // The top edge is left open between x = 6.4 and 13.6 so that the arrow shaft at x = 10 can
    // pass through.
    polyline(p, {{6.4, 7.8}, {3.4, 7.8}, {3.4, 18}, {16.6, 18}, {16.6, 7.8}, {13.6, 7.8}});
}

void squareAndArrowDown(QPainter &p)
{
    openBox(p);
    line(p, 10, 1.6, 10, 13);
    arrowHeadDown(p, 10, 13, 3.4);
}

void squareAndArrowUp(QPainter &p)
{
    openBox(p);
    line(p, 10, 12.8, 10, 1.8);
    arrowHeadUp(p, 10, 1.8, 3.4);
}

void xMark(QPainter &p)
{
    line(p, 4.6, 4.6, 15.4, 15.4);
    line(p, 15.4, 4.6, 4.6, 15.4);
}

void checkMark(QPainter &p)
{
    polyline(p, {{3.6, 10.6}, {8, 15}, {16.4, 4.6}});
}

void square(QPainter &p)
{
    p.drawRoundedRect(QRectF(2.6, 2.6, 14.8, 14.8), 3, 3);
}

void circleShape(QPainter &p)
{
    circle(p, 10, 10, 7.8);
}

void diamond(QPainter &p)
{
    QPainterPath path(QPointF(10, 1.8));
    path.lineTo(18.2, 10);
    path.lineTo(10, 18.2);
    path.lineTo(1.8, 10);
    path.closeSubpath();
    p.drawPath(path);
}

void arrowUpAndDownTextHorizontal(QPainter &p)
{
    line(p, 4.6, 2.6, 4.6, 17.4);
    arrowHeadUp(p, 4.6, 2.6, 2.8);
    arrowHeadDown(p, 4.6, 17.4, 2.8);
    line(p, 10, 5, 18, 5);
    line(p, 10, 10, 18, 10);
    line(p, 10, 15, 15.6, 15);
}

void recordCircle(QPainter &p)
{
    circle(p, 10, 10, 8.2);
    fillCircle(p, 10, 10, 4.4);
}

void laptopAndPhone(QPainter &p)
{
    p.drawRoundedRect(QRectF(2.6, 4, 12, 8.8), 1.2, 1.2);
    line(p, 1.6, 15.2, 14.4, 15.2);
    // Removes the laptop's lines behind the phone with a margin of 1.4 around the phone's outline,
    // so the two shapes do not touch.
    eraseRect(p, QRectF(12.2, 6, 8, 13.4), 2.4);
    p.drawRoundedRect(QRectF(13.6, 7.4, 5.2, 10.6), 1.4, 1.4);
}

void arrowUpCircleFill(QPainter &p)
{
    fillCircle(p, 10, 10, 9);
    // The arrow is stroked with the current pen, so its cut-out gets wider with the semibold
    // weight.
    erase(p, [&] {
        line(p, 10, 14.6, 10, 5.6);
        arrowHeadUp(p, 10, 5.6, 3.8);
    });
}

void micFill(QPainter &p)
{
    fillRoundedRect(p, QRectF(6.8, 1.4, 6.4, 11), 3.2);
    QPainterPath stand(QPointF(4.4, 9.2));
    // Starting at the left end, the positive sweep runs counterclockwise through the bottom at
    // (10, 14.8), which is where the stem below begins.
    stand.arcTo(QRectF(4.4, 3.6, 11.2, 11.2), 180, 180);
    p.drawPath(stand);
    line(p, 10, 14.8, 10, 17.8);
    line(p, 7, 17.8, 13, 17.8);
}

void sparkles(QPainter &p)
{
    fill(p, sparkle(QPointF(8.2, 11.2), 7.6));
    fill(p, sparkle(QPointF(15.6, 4.2), 3.4));
    fill(p, sparkle(QPointF(16.2, 15.8), 2.4));
}

void gearShape(QPainter &p)
{
    // Eight teeth around a ring; the hole is cut out.
    QPainterPath gear;
    constexpr int teeth = 8;
    const qreal outer = 9.0, inner = 7.0;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth takes four points, 11.25 degrees apart. The half-step offset centres the
        // first tooth on angle 0: points 0 and 1 lie at -5.6 and 5.6 degrees on the outer radius,
        // points 2 and 3 at 16.9 and 28.1 degrees on the inner one.
        const qreal angle = (i - 0.5) * std::numbers::pi / (teeth * 2);
        const bool high = (i % 4 == 0) || (i % 4 == 1);
        const qreal r = high ? outer : inner;
        const QPointF pt(10 + r * std::cos(angle), 10 + r * std::sin(angle));
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    fill(p, gear);
    erase(p, [&] { fillCircle(p, 10, 10, 3.2); });
}

// Draws the back card first, then clears the front card's area so the back lines do not show
// through it. Both the rectangle and the corner radius grow by 1.6, which keeps the gap even
// around the corners.
void stackedCards(QPainter &p, const QRectF &back, const QRectF &front, qreal radius)
{
    p.drawRoundedRect(back, radius, radius);
    eraseRect(p, front.adjusted(-1.6, -1.6, 1.6, 1.6), radius + 1.6);
    p.drawRoundedRect(front, radius, radius);
}

void docOnDoc(QPainter &p)
{
    stackedCards(p, QRectF(7, 1.6, 10.6, 13.2), QRectF(2.4, 5.2, 10.6, 13.2), 2);
}

void squareOnSquare(QPainter &p)
{
    stackedCards(p, QRectF(7.2, 2, 10.8, 10.8), QRectF(2, 7.2, 10.8, 10.8), 2.2);
}

void playFill(QPainter &p)
{
    QPainterPath path(QPointF(5.2, 3.2));
    path.lineTo(16.6, 10);
    path.lineTo(5.2, 16.8);
    path.closeSubpath();
    fill(p, path);
    p.drawPath(path); // rounds the corners with the pen's round joins
}

void stopFill(QPainter &p)
{
    fillRoundedRect(p, QRectF(4, 4, 12, 12), 2.6);
}

void arrowUpAndDown(QPainter &p)
{
    line(p, 10, 2.4, 10, 17.6);
    arrowHeadUp(p, 10, 2.4, 3.4);
    arrowHeadDown(p, 10, 17.6, 3.4);
}

void arrowLeftAndRight(QPainter &p)
{
    line(p, 2.4, 10, 17.6, 10);
    arrowHeadLeft(p, 2.4, 10, 3.4);
    arrowHeadRight(p, 17.6, 10, 3.4);
}

void xMarkCircleFill(QPainter &p)
{
    fillCircle(p, 10, 10, 9);
    erase(p, [&] {
        line(p, 6.8, 6.8, 13.2, 13.2);
        line(p, 13.2, 6.8, 6.8, 13.2);
    });
}

void keyboard(QPainter &p)
{
    p.drawRoundedRect(QRectF(1.6, 4.4, 16.8, 11.2), 2.2, 2.2);
    for (int i = 0; i < 5; ++i) {
        fillRoundedRect(p, QRectF(3.9 + i * 2.6, 6.6, 1.6, 1.6), 0.4);
        // The second row has one key fewer and is shifted by 1.3, half the 2.6 pitch, so its keys
        // sit between those above.
        if (i < 4)
            fillRoundedRect(p, QRectF(5.2 + i * 2.6, 9.2, 1.6, 1.6), 0.4);
    }
    line(p, 6.4, 12.9, 13.6, 12.9);
}

void cameraViewfinder(QPainter &p)
{
    polyline(p, {{1.8, 6.2}, {1.8, 1.8}, {6.2, 1.8}});
    polyline(p, {{13.8, 1.8}, {18.2, 1.8}, {18.2, 6.2}});
    polyline(p, {{18.2, 13.8}, {18.2, 18.2}, {13.8, 18.2}});
    polyline(p, {{6.2, 18.2}, {1.8, 18.2}, {1.8, 13.8}});
    // The body's top edge rises from 7.6 to 6.2 in the middle to form the camera's hump.
    QPainterPath body(QPointF(5.2, 7.6));
    body.lineTo(7.6, 7.6);
    body.lineTo(8.6, 6.2);
    body.lineTo(11.4, 6.2);
    body.lineTo(12.4, 7.6);
    body.lineTo(14.8, 7.6);
    body.lineTo(14.8, 14);
    body.lineTo(5.2, 14);
    body.closeSubpath();
    p.drawPath(body);
    circle(p, 10, 10.6, 1.9);
}

void folder(QPainter &p)
{
    QPainterPath path(QPointF(1.8, 16.2));
    path.lineTo(1.8, 3.8);
    path.lineTo(7.6, 3.8);
    path.lineTo(9.4, 5.8);
    path.lineTo(18.2, 5.8);
    path.lineTo(18.2, 16.2);
    path.closeSubpath();
    p.drawPath(path);
    line(p, 1.8, 8.6, 18.2, 8.6);
}

// Pairs a symbol name with its drawing. Names are compared as Latin-1 bytes and listed by names(),
// so keep them in Latin-1 and unique: find() returns the first match.
struct Entry {
    const char *name;
    Art art;
};

// Adding a symbol: write its drawing above and give it a row here.
constexpr Entry kTable[] = {
    {"1.circle", digitOneCircle},
    {"arrow.left.and.right", arrowLeftAndRight},
    {"arrow.up.and.down", arrowUpAndDown},
    {"arrow.up.and.down.text.horizontal", arrowUpAndDownTextHorizontal},
    {"arrow.up.circle.fill", arrowUpCircleFill},
    {"arrow.up.right", arrowUpRight},
    {"arrow.uturn.backward", uturnBackward},
    {"arrow.uturn.forward", uturnForward},
    {"camera.viewfinder", cameraViewfinder},
    {"checkerboard.rectangle", checkerboardRectangle},
    {"checkmark", checkMark},
    {"circle", circleShape},
    {"diamond", diamond},
    {"doc.on.doc", docOnDoc},
    {"ellipsis.circle", ellipsisCircle},
    {"eraser", eraser},
    {"folder", folder},
    {"gearshape", gearShape},
    {"keyboard", keyboard},
    {"macbook.and.iphone", laptopAndPhone},
    {"mic.fill", micFill},
    {"pencil.and.scribble", pencilAndScribble},
    {"pin", pushPin},
    {"play.fill", playFill},
    {"record.circle", recordCircle},
    {"sparkles", sparkles},
    {"square", square},
    {"square.and.arrow.down", squareAndArrowDown},
    {"square.and.arrow.up", squareAndArrowUp},
    {"square.on.square", squareOnSquare},
    {"stop.fill", stopFill},
    {"textformat", textFormat},
    {"translate", translateGlyphs},
    {"xmark", xMark},
    {"xmark.circle.fill", xMarkCircleFill},
};

Art find(const SymbolName &name)
{
    // Converted once before the loop. The comparison is exact and case-sensitive, and a default
    // SymbolName matches no row because no row has an empty name.
    const QByteArray key = name.toString().toLatin1();
    for (const Entry &e : kTable) {
        if (key == e.name)
            return e.art;
    }
    return nullptr;
}

// Widths are in grid units, so lines thicken with the icon. At 15 points the box side is 18 and
// the scale 0.9, making a regular line about 1.4 points wide.
qreal strokeWidth(SymbolWeight weight)
{
    return weight == SymbolWeight::Semibold ? 2.0 : 1.55;
}

} // namespace

bool SymbolIcons::contains(const SymbolName &name)
{
    return find(name) != nullptr;
}

TemplateIcon SymbolIcons::icon(const SymbolName &name, qreal pointSize, SymbolWeight weight)
{
    const Art art = find(name);
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!art || !(pointSize > 0))
        return {};
    const qreal side = boxSide(pointSize);
    const qreal stroke = strokeWidth(weight);
    // Captured by value because the closure outlives this call and runs at each rendering.
    return TemplateIcon(QSizeF(side, side), [art, side, stroke](QPainter &p) {
        // This multiplies the scale TemplateIcon::image() has already set, so grid units pass
        // through points to pixels. The pen's width is scaled in the same way.
        p.scale(side / kGrid, side / kGrid);
        p.setPen(QPen(Qt::black, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        art(p);
    });
}

QStringList SymbolIcons::names()
{
    QStringList list;
    for (const Entry &e : kTable)
        list << QString::fromLatin1(e.name);
    return list;
}

} // namespace vistrel

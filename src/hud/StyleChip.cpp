/*
 * Paints a text-style chip in one of two looks and works out the sizes, font and colour those
 * looks need. A paint event goes to paintPlain(), which uses QPainter in top-down coordinates, or
 * to paintStyled(), which hands the name to the annotation renderer. Both read the name fixed at
 * construction, while setColor() and setPlain() store a value and request a repaint.
 */
#include "hud/StyleChip.h"

#include "annotate/Fonts.h"
#include "annotate/TextRender.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "hud/HudStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vistrel {

namespace {

// Characters as a reader counts them (a base letter with its marks is one).
int characterCount(const QString &text)
{
    // The finder starts at 0 and returns -1 past the last boundary, so empty text counts as 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

// The base is built before `name_`, so the width must come from a fresh name(style) call, not the
// member.
StyleChip::StyleChip(TextStyle style, QWidget *parent)
    : HudButton(QSize(widthFor(name(style)), 28), parent), style_(style), name_(name(style)),
      color_(QColor(255, 59, 48)) // the system red
{
    setToolTip(name_);
    setAccessibleName(name_);
}

int StyleChip::widthFor(const QString &name)
{
    // Four characters give 13 * 4 + 14 = 66; one would give 27 and is raised to 40.
    return std::max(13 * characterCount(name) + 14, 40);
}

QFont StyleChip::plainFont(bool on)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    font.setWeight(on ? QFont::DemiBold : QFont::Normal);
    return font;
}

qreal StyleChip::plainWidthFor(const QString &name)
{
    // Measuring the bolder font keeps the width valid in both states; the 12 leaves 6 points on
    // each side of a centred name.
    return QFontMetricsF(plainFont(true)).horizontalAdvance(name) + 12;
}

QColor StyleChip::styledTextColor(const QColor &color)
{
    const QColor srgb = color.toRgb();
    // The empty check must precede first(), which needs an element. Yellow has no blue, so it is
    // kept even if light.
    if (Palette::isLight(srgb) && srgb.blueF() > 0.8f && !Palette::colors().isEmpty())
        return Palette::colors().first();
    return color;
}

void StyleChip::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void StyleChip::setPlain(bool plain)
{
    plain_ = plain;
    update();
}

void StyleChip::paintEvent(QPaintEvent *)
{
    if (plain_) {
        QPainter p(this);
        paintPlain(p);
    } else {
        paintStyled();
    }
}

void StyleChip::paintPlain(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = rect();
    QPainterPath back;
    back.addRoundedRect(bounds, 5, 5);
    p.fillPath(back, isOn() ? hudAccentColor() : QColor::fromRgbF(1, 1, 1, 0.08f));

    const QFont font = plainFont(isOn());
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(name_), metrics.height());
    const QPointF origin = bounds.center() - QPointF(size.width() / 2, size.height() / 2);
    p.setFont(font);
    p.setPen(isOn() ? QColor(Qt::white) : QColor::fromRgbF(0.88f, 0.88f, 0.88f));
    // drawText places the baseline, not the top, so the ascent is added to the top edge.
    p.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), name_);
}

void StyleChip::paintStyled()
{
    // The styled name is drawn by the annotation text renderer, which works y-up.
    gfx::Context cg(this);
    const QRectF bounds(0, 0, width(), height());
    const QPainterPath chip = gfx::roundedRectPath(bounds, 5);
    cg.setFillColor(
        QColor::fromRgbF(isOn() ? 0.45f : 0.28f, isOn() ? 0.45f : 0.28f, isOn() ? 0.45f : 0.28f));
    cg.fillPath(chip);
    if (isOn()) {
        cg.setStrokeColor(hudAccentColor());
        cg.setLineWidth(2);
        cg.strokePath(chip);
    }
    const QFont font = Fonts::font(0, 12);
    const QRectF box = TextRender::box(name_, font, style_, QPointF(0, 0));
    // With y pointing up, the top edge lies above the centre: a box 16 high in a 28-point chip
    // starts at 14 + 8 = 22.
    const QPointF topLeft(bounds.center().x() - box.width() / 2,
                          bounds.center().y() + box.height() / 2);
    TextRender::draw(name_, font, styledTextColor(color_), style_, topLeft, cg);
}

} // namespace vistrel
